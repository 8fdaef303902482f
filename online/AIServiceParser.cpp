// AIService: reading a provider's answer and the crowd fallback.

#include "online/AIService.h"
#include "common/JsonReader.h"
#include "common/LanguageManager.h"

namespace
{
    JsonReader::Limits answerLimits()
    {
        JsonReader::Limits limits;
        // Same 4 MB cap as the request side's answer reading, so any answer that got through can
        // be parsed whole.
        limits.maxBytes = 4u * 1024u * 1024u;
        limits.maxDepth = 64;
        return limits;
    }

    juce::var parseJson (const juce::String& text)
    {
        // Keeps only the reader's value; callers judge success by its type (object or array),
        // never by an error flag.
        return JsonReader::parse (text, answerLimits()).value;
    }

    juce::String textOf (const juce::var& object, const char* name)
    {
        if (auto* o = object.getDynamicObject())
            if (o->hasProperty (name))
                return o->getProperty (name).toString();
        return {};
    }

    bool has (const juce::var& object, const char* name)
    {
        auto* o = object.getDynamicObject();
        return o != nullptr && o->hasProperty (name);
    }

    const juce::String fence ("```");
}

// Tries each answer shape in turn, strips code fences and surrounding prose, then parses the list.
// An empty result always comes with an error text; a non-empty one leaves error untouched.
std::vector<AIRecommendation> AIService::parseRecommendations (int, const juce::String& response, juce::String& error)
{
    const auto root = parseJson (response);
    // An array or scalar at the top also lands here, since every shape checked below hangs off an
    // object.
    if (root.getDynamicObject() == nullptr)
    {
        error = LanguageManager::choose ("Respuesta no válida del servidor de IA.", "Invalid response from AI server.");
        return {};
    }

    // The generated text and whether the provider cut it at its token limit,
    // by the first shape that fits.
    std::optional<juce::String> generated;
    bool truncated = false;

    // Shapes are checked in a fixed order: candidates[0].content.parts, then
    // choices[0].message.content, then a content block array, then a bare recommendations object.
    // The first key present decides, even if its contents turn out unusable.
    if (has (root, "candidates"))
    {
        const auto& candidates = root["candidates"];
        if (candidates.isArray() && candidates.size() > 0)
        {
            const auto& first = candidates[0];
            // Truncation is recorded before the text is looked for, so a cut-off answer can still
            // explain a later JSON failure.
            truncated = textOf (first, "finishReason").toUpperCase() == "MAX_TOKENS";
            if (has (first, "content") && has (first["content"], "parts") && first["content"]["parts"].isArray())
            {
                juce::String joined;
                for (const auto& part : *first["content"]["parts"].getArray())
                    joined << textOf (part, "text");
                generated = joined;
            }
        }
    }
    else if (has (root, "choices"))
    {
        const auto& choices = root["choices"];
        if (choices.isArray() && choices.size() > 0)
        {
            const auto& first = choices[0];
            truncated = textOf (first, "finish_reason").toLowerCase() == "length";
            if (has (first, "message") && has (first["message"], "content"))
                generated = first["message"]["content"].toString();
        }
    }
    else if (has (root, "content"))
    {
        truncated = textOf (root, "stop_reason").toLowerCase() == "max_tokens";
        const auto& content = root["content"];
        if (content.isArray() && content.size() > 0)
        {
            juce::String joined;
            for (const auto& block : *content.getArray())
                if (textOf (block, "type") == "text" || has (block, "text"))
                    joined << textOf (block, "text");
            generated = joined;
        }
    }
    else if (has (root, "recommendations"))
    {
        // The answer itself is already the list object, so the whole response is parsed again
        // below.
        generated = response;
    }

    if (! generated.has_value())
    {
        if (has (root, "error"))
            error = textOf (root["error"], "message");
        else
            error = juce::String::fromUTF8 ("No se pudo interpretar el contenido generado por la IA.");
        return {};
    }

    // Fences and chatter around the JSON value.
    auto text = generated->trim();
    if (text.startsWith (fence + "json") || text.startsWith (fence))
    {
        // Seven characters for an opening fence followed by "json" (3 + 4), otherwise three for a
        // bare fence.
        text = text.substring (text.startsWith (fence + "json") ? 7 : 3);
        if (text.endsWith (fence))
            text = text.dropLastCharacters (3).trim();
    }
    text = text.trim();

    const int brace = text.indexOfChar ('{'), bracket = text.indexOfChar ('[');
    if (brace >= 0 || bracket >= 0)
    {
        // Whichever opener comes first wins. For example, in "Here: [{...}]" the bracket at 6
        // precedes the brace at 7, so the text is cut from 6 to the last ']'.
        const bool objectFirst = bracket < 0 || (brace >= 0 && brace < bracket);
        const int open = objectFirst ? brace : bracket;
        const juce::juce_wchar close = objectFirst ? '}' : ']';
        // Text before the opener is dropped, and so is text after the last matching closer, such
        // as a trailing remark.
        if (open > 0)
            text = text.substring (open).trim();
        const int last = text.lastIndexOfChar (close);
        if (last > 0)
            text = text.substring (0, last + 1).trim();
    }

    const auto parsed = parseJson (text);
    juce::var list;
    if (parsed.isArray())
        list = parsed;
    else if (has (parsed, "recommendations"))
        list = parsed["recommendations"];
    else
    {
        // Blames the token limit only when the provider said it stopped there; otherwise the
        // format is reported.
        error = truncated ? LanguageManager::choose ("Respuesta truncada por límite de tokens: regenera de nuevo.",
                                                     "Response truncated by token limit: regenerate again.")
                          : LanguageManager::choose ("Formato JSON de recomendaciones no reconocido.",
                                                     "Unrecognized recommendation JSON format.");
        return {};
    }

    // Reached when "recommendations" exists but is not an array, for example null or a string.
    if (! list.isArray())
    {
        error = LanguageManager::choose ("La lista de recomendaciones está vacía.", "Recommendation list is empty.");
        return {};
    }

    std::vector<AIRecommendation> result;
    for (const auto& item : *list.getArray())
    {
        // Non-object entries are skipped silently rather than failing the whole list.
        if (item.getDynamicObject() == nullptr)
            continue;
        AIRecommendation rec;
        rec.title = textOf (item, "title").trim();
        rec.artist = textOf (item, "artist");
        rec.key = textOf (item, "key");
        rec.genre = textOf (item, "genre");
        rec.reason = textOf (item, "reason");
        rec.bpm = has (item, "bpm") ? (double) item["bpm"] : 0.0;
        const auto type = textOf (item, "matchType").toLowerCase().trim();
        // Any other or missing type falls back to "genre", so matchType always holds one of three
        // words.
        rec.matchType = (type == "crowd" || type == "harmonic") ? type : juce::String ("genre");
        // Clamped to 0..10: a reported 14 becomes 10, and a missing energy becomes 0.
        rec.energy = juce::jlimit (0, 10, has (item, "energy") ? (int) item["energy"] : 0);
        // An item that does not say otherwise is treated as known.
        rec.known = has (item, "known") ? (bool) item["known"] : true;
        // Only entries with a non-blank title are kept.
        if (rec.title.isNotEmpty())
            result.push_back (std::move (rec));
    }
    return result;
}

std::vector<AIRecommendation> AIService::buildCrowdFallback (const CurrentTrackContext& context)
{
    // The separator between title and channel in audience entries; it is matched with its
    // surrounding spaces.
    const auto separator = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    std::vector<AIRecommendation> result;
    for (const auto& raw : context.audienceSignals)
    {
        // The cap counts kept recommendations, so blank entries do not use up any of the ten
        // places.
        if (result.size() >= 10)
            break;
        const auto entry = raw.trim();
        if (entry.isEmpty())
            continue;

        AIRecommendation rec;
        const int at = entry.indexOf (separator);
        // Requiring at > 0 means an entry that begins with the separator keeps its whole text as
        // the title. "Song — Channel" splits into title "Song" and artist "Channel".
        if (at > 0)
        {
            rec.title = entry.substring (0, at).trim();
            rec.artist = entry.substring (at + separator.length()).trim();
        }
        else
            rec.title = entry;

        if (rec.title.isEmpty())
            continue;
        rec.matchType = "crowd";
        rec.known = true;
        rec.reason = LanguageManager::choose ("La audiencia de este video también mezcla esta pista.",
                                              "Audience of this video also mixes this track.");
        result.push_back (std::move (rec));
    }
    return result;
}
