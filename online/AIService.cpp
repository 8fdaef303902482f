/*
 * Keeps the AI settings in the settings file: the provider word, the enabled flag, and an API key
 * and a model for each provider. It also builds the prompt sent for recommendations and matches
 * the answers to local files by folded names. Keys are written sealed through ProtectedKey and
 * read back trimmed. A plain stored key is sealed again after it is read, on the message thread.
 * An older single key property serves only the selected provider, and only until that provider has
 * a key of its own. buildPrompt writes a library-only request when the context lists library
 * tracks, and an open request built on audience signals otherwise.
 */
#include "online/AIService.h"
#include "common/ProtectedKey.h"
#include "common/SettingsFile.h"

#include <juce_events/juce_events.h>

namespace
{
    // For example, provider 1 gives the property aiApiKey_openai. Out-of-range indexes share index
    // 0's property, because the word is taken from the normalised index.
    juce::Identifier keyProperty (int provider)   { return "aiApiKey_" + AIProvider::word (provider); }
    juce::Identifier modelProperty (int provider) { return "aiModel_" + AIProvider::word (provider); }
    const juce::Identifier legacyKeyProperty ("aiApiKey");
    const juce::Identifier providerProperty ("aiProvider");
    const juce::Identifier enabledProperty ("aiEnabled");

    // Any character below 0x20, which includes tab and line breaks, or 0x7f counts.
    bool hasControlCharacters (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;
        return false;
    }

    // The key a stored value holds, trimmed. A plain value (written by an
    // earlier version) is sealed and written back in the protected form, so
    // that it stays in clear no longer than until its first use. The settings
    // file is written on the message thread only, so a read elsewhere hands
    // that over; the value is replaced only while it is still the plain one
    // that was read, and never when protection fails (the key still works).
    juce::String readStoredKey (const juce::DynamicObject& settings, const juce::Identifier& property)
    {
        const auto stored = settings.getProperty (property).toString();
        const auto key = ProtectedKey::fromStoredForm (stored).trim();
        // A value is sealed again only when it is not already sealed, is non-empty and holds no
        // control characters.
        if (! ProtectedKey::isProtectedForm (stored) && key.isNotEmpty() && ! hasControlCharacters (key))
        {
            auto restore = [property, stored, key]
            {
                // The stored value is read again when the lambda runs. If it changed in between,
                // for example because a new key was saved, it is left alone so the older key
                // cannot overwrite it.
                if (SettingsFile::load()->getProperty (property).toString() != stored)
                    return;
                const auto sealed = ProtectedKey::toStoredForm (key);
                if (sealed.isNotEmpty())
                    SettingsFile::write (property, sealed);
            };
            // Runs now on the message thread, otherwise it is posted. With no message manager the
            // value stays plain until a later read.
            if (juce::MessageManager::existsAndIsCurrentThread())
                restore();
            else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
                juce::MessageManager::callAsync (restore);
        }
        // The key is returned whether or not it was sealed again.
        return key;
    }

    // Lower case, accents taken off the Latin letters a model may drop or add
    // ("Canción" and "Cancion" name the same song), trimmed.
    juce::String foldForMatching (const juce::String& text)
    {
        // The two strings pair by index (27 letters each), so an accented letter at position i in
        // from becomes to[i].
        static const juce::String from = juce::String::fromUTF8 ("áàâäãåéèêëíìîïóòôöõúùûüñçýÿ");
        static const juce::String to ("aaaaaaeeeeiiiiooooouuuuncyy");
        auto lower = text.toLowerCase();
        juce::String result;
        result.preallocateBytes ((size_t) lower.getNumBytesAsUTF8());
        for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
        {
            auto c = *p;
            // Upper-case accented letters that the lower-casing left alone.
            if (c >= 0xc0 && c <= 0xde && c != 0xd7)
                c += 0x20;
            const int i = from.indexOfChar (c);
            // Characters missing from the table pass unchanged, so "Canción" becomes "cancion".
            result += i >= 0 ? to[i] : c;
        }
        return result.trim();
    }

    juce::String oneDecimal (double value)
    {
        return juce::String (value, 1);
    }

    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }
}

//==============================================================================
int AIService::getProvider()
{
    const auto value = SettingsFile::read (providerProperty);
    // A missing value means index 0. A stored word is compared without case, so "OpenAI" gives 1.
    if (value.isVoid())
        return AIProvider::gemini;
    const auto word = value.toString().toLowerCase();
    // Starts at 1 because index 0 is also what an unknown word returns.
    for (int p = 1; p < AIProvider::count; ++p)
        if (word == AIProvider::word (p))
            return p;
    return AIProvider::gemini;
}

void AIService::setProvider (int provider)
{
    // An out-of-range index stores index 0's word, since word() normalises.
    SettingsFile::write (providerProperty, AIProvider::word (provider));
}

juce::String AIService::getApiKey (int provider)
{
    const auto settings = SettingsFile::load();
    // A key of the provider's own wins. The legacy key serves only the selected provider: with
    // provider 2 selected and only the legacy key stored, getApiKey(2) returns it and getApiKey(1)
    // returns empty.
    if (settings->hasProperty (keyProperty (provider)))
        return readStoredKey (*settings, keyProperty (provider));
    if (settings->hasProperty (legacyKeyProperty) && AIProvider::normalise (provider) == getProvider())
        return readStoredKey (*settings, legacyKeyProperty);
    return {};
}

bool AIService::setApiKey (int provider, const juce::String& key)
{
    const auto trimmed = key.trim();
    // A blank key removes the stored key; the result is that of the removal.
    if (trimmed.isEmpty())
        return SettingsFile::remove (keyProperty (provider));
    // A key with line breaks or other control characters could never be sent.
    if (hasControlCharacters (trimmed))
        return false;
    const auto sealed = ProtectedKey::toStoredForm (trimmed);
    // If sealing fails, nothing is written and false is returned, so the key is never stored plain
    // here.
    if (sealed.isEmpty())
        return false;
    return SettingsFile::write (keyProperty (provider), sealed);
}

bool AIService::clearApiKey (int provider)
{
    // The legacy key is also removed only when it is the one getApiKey would return for this
    // provider, so that hasApiKey turns false after clearing.
    const bool legacyServes = SettingsFile::load()->hasProperty (legacyKeyProperty)
                              && ! SettingsFile::load()->hasProperty (keyProperty (provider))
                              && AIProvider::normalise (provider) == getProvider();
    bool ok = SettingsFile::remove (keyProperty (provider));
    if (legacyServes)
        ok = SettingsFile::remove (legacyKeyProperty) && ok;
    return ok;
}

bool AIService::hasApiKey()
{
    return getApiKey (getProvider()).isNotEmpty();
}

bool AIService::isEnabled()
{
    const auto value = SettingsFile::read (enabledProperty);
    // A stored flag wins; while it is unset, the feature counts as enabled exactly when a key
    // exists.
    if (! value.isVoid())
        return (bool) value;
    return hasApiKey();
}

void AIService::setEnabled (bool enabled)
{
    SettingsFile::write (enabledProperty, enabled);
}

juce::StringArray AIService::getAvailableModels (int provider)
{
    // Out of range gives only index 0's default model, not its full list as AIProvider::models
    // would.
    if (provider < 0 || provider >= AIProvider::count)
        return { AIProvider::models (AIProvider::gemini)[0] };
    return AIProvider::models (provider);
}

juce::String AIService::getDefaultModel (int provider)
{
    return AIProvider::models (provider)[0];
}

juce::String AIService::getModel (int provider)
{
    // A blank or missing model falls back to the provider's first listed model.
    const auto value = SettingsFile::readString (modelProperty (provider)).trim();
    return value.isNotEmpty() ? value : getDefaultModel (provider);
}

void AIService::setModel (int provider, const juce::String& model)
{
    const auto trimmed = model.trim();
    // A blank model removes the property, so getModel falls back to the default.
    if (trimmed.isEmpty())
        SettingsFile::remove (modelProperty (provider));
    else
        SettingsFile::write (modelProperty (provider), trimmed);
}

//==============================================================================
juce::String AIService::buildPrompt (const CurrentTrackContext& context)
{
    juce::String p;
    p << utf8 ("Actúa como un DJ experto que conoce qué pone el público junto a cada canción en festivales y clubes.\n");
    p << "La pista en reproducción es:\n";
    // An empty title is written as "desconocido".
    p << utf8 ("- Título: \"") << (context.title.isEmpty() ? juce::String ("desconocido") : context.title) << "\"\n";
    if (context.artist.isNotEmpty())
        p << "- Artista: \"" << context.artist << "\"\n";
    if (context.bpm > 0.0)
        p << "- BPM Detectado: " << oneDecimal (context.bpm) << "\n";
    // The values "--" and "YT" are left out of the prompt.
    if (context.key.isNotEmpty() && context.key != "--" && context.key != "YT")
        p << "- Tonalidad (Camelot): " << context.key << "\n";

    // Without library tracks, the model is asked for exactly 10 songs, guided by audience signals
    // and tags, and told to mark every song known: false when it does not recognise the track.
    // With library tracks, it may pick only from the numbered list, using the names exactly as
    // listed.
    if (context.libraryTracks.empty())
    {
        if (! context.audienceSignals.isEmpty())
        {
            juce::StringArray quoted;
            // Each signal is quoted and the signals are joined with " | ".
            for (const auto& s : context.audienceSignals)
                quoted.add ("\"" + s + "\"");
            p << utf8 ("- La audiencia de esta pista también escucha/mezcla: ") << quoted.joinIntoString (" | ") << "\n";
        }
        if (! context.videoTags.isEmpty())
            p << "- Etiquetas del video: " << context.videoTags.joinIntoString (", ") << "\n";
        p << "\n";
        p << utf8 ("Paso 1: identifica el GÉNERO y escena exactos de la pista (ej. Latin Tech, Afro House, Melodic Techno). ")
          << utf8 ("El género manda: toda recomendación debe ser del mismo género o de un estilo hermano que suene en las mismas fiestas.\n");
        p << utf8 ("Paso 2: recomienda exactamente 10 canciones que el público y los DJs ponen JUNTO a esta canción ")
          << utf8 ("(co-ocurrencia real en sets y sesiones, no canciones vagamente parecidas). ")
          << utf8 ("Prioriza las de la lista de audiencia de arriba cuando encajen en género y energía.\n");
        p << utf8 ("Paso 3: filtra por compatibilidad de mezcla: tempo cercano (+/- 4 BPM del detectado o relación armónica Half/Double-Time) y energía continua (escala 1-10).\n");
        p << utf8 ("Si NO reconoces la pista (título genérico, artista desconocido o es muy nueva), pon \"known\": false en TODAS ")
          << utf8 ("y recomienda por género y energía en vez de inventar afinidades.\n");
    }
    else
    {
        p << "\n" << "El DJ tiene las siguientes canciones en su biblioteca local disponible:\n";
        for (const auto& c : context.libraryTracks)
        {
            p << "[" << c.number << "] \"" << c.title << "\" - " << c.artist;
            if (c.bpm > 0.0)
                p << " (BPM: " << oneDecimal (c.bpm) << ")";
            if (c.key.isNotEmpty() && c.key != "--")
                p << " [Key: " << c.key << "]";
            // An empty folder or "Todas las Pistas" is not written.
            if (c.folder.isNotEmpty() && c.folder != "Todas las Pistas")
                p << " {Carpeta: " << c.folder << "}";
            p << "\n";
        }
        p << "\n";
        p << utf8 ("INSTRUCCIÓN CRÍTICA Y OBLIGATORIA:\n");
        p << utf8 ("Debes armar la mejor sesión de AutoMix seleccionando ÚNICAMENTE canciones de la lista de canciones disponibles en la biblioteca local del DJ de arriba.\n");
        p << utf8 ("Elige hasta 10 canciones de esa lista (o todas las que consideres coherentes si hay menos de 10) ")
          << utf8 ("y ordénalas en la secuencia perfecta para mezclar de manera fluida.\n");
        p << utf8 ("Criterios de selección y orden:\n");
        p << utf8 ("1. Mismo artista o mismo estilo/género/carpeta.\n");
        p << utf8 ("2. Tempo (BPM) compatible y transición armónica (Camelot: mismo tono, relativo o +/-1).\n");
        p << utf8 ("   REGLA DE HALF-TIME / DOUBLE-TIME: Considera plenamente compatibles los tempos a mitad o doble (ej. 70-75 BPM de Trap/Dubstep/Reggaeton equivale y mezcla perfecto con 140-150 BPM). En un set con energía ascendente, ubica los temas de half-time en su tempo efectivo doble (~140-150 BPM) según su impacto y drop, NUNCA los envíes al inicio de la sesión como si fueran canciones lentas.\n");
        p << utf8 ("3. Mantén o sube la energía de la sesión para el público.\n");
        p << utf8 ("En el JSON de respuesta, pon en 'title' y 'artist' EXACTAMENTE los mismos nombres que aparecen en la lista numerada de arriba.\n");
        p << utf8 ("PROHIBIDO recomendar canciones que no estén en la lista de disponibles.\n");
    }

    // Both modes end with the same rules and the same JSON example, which names the fields each
    // answer is asked to carry.
    p << "PROHIBIDO markdown, cercas ```" << utf8 (" o texto fuera del JSON. Solo el objeto, nada más. Reasons de máximo 120 caracteres.\n");
    p << utf8 ("Responde ÚNICAMENTE un objeto JSON válido con la clave 'recommendations', exactamente así:\n");
    p << "{\n"
      << "  \"recommendations\": [\n"
      << "    {\n"
      << "      \"title\": \"" << utf8 ("Nombre de la canción") << "\",\n"
      << "      \"artist\": \"Nombre del artista\",\n"
      << "      \"bpm\": 126,\n"
      << "      \"key\": \"8A\",\n"
      << "      \"genre\": \"Tech House\",\n"
      << "      \"reason\": \"" << utf8 ("Suena en los mismos sets de Fisher; mismo groove y energía 8/10 para mantener la pista") << "\",\n"
      << "      \"matchType\": \"crowd\",\n"
      << "      \"energy\": 8,\n"
      << "      \"known\": true\n"
      << "    }\n"
      << "  ]\n"
      << "}\n";
    p << utf8 ("\"matchType\" solo admite: \"crowd\" (el público la pone junto a esta), ")
      << utf8 ("\"genre\" (mismo género/escena) o \"harmonic\" (compatible por tempo/tono). Ordena: crowd primero.\n");
    return p;
}

//==============================================================================
void AIService::matchToLibrary (std::vector<AIRecommendation>& recommendations, const juce::Array<juce::File>& files)
{
    // Names folded once, not once per recommendation.
    juce::StringArray names;
    // names[i] belongs to files[i]; the loop below relies on this to return the matching file.
    names.ensureStorageAllocated (files.size());
    for (const auto& f : files)
        names.add (foldForMatching (f.getFileNameWithoutExtension()));

    for (auto& rec : recommendations)
    {
        // Cleared first so that a match from an earlier call does not survive.
        rec.inLibrary = false;
        rec.libraryFile = juce::File();

        const auto t = foldForMatching (rec.title);
        const auto a = foldForMatching (rec.artist);
        // A title of nothing but spaces would be contained in every name.
        if (t.isEmpty())
            continue;
        // The first five characters of the folded title, used only together with the artist.
        const auto prefix = t.substring (0, 5);

        for (int i = 0; i < files.size(); ++i)
        {
            const auto& n = names[i];
            // A name matches if it contains the whole title, or both the artist and the title
            // prefix; the first match wins. With title "cancion larga version" and artist "ana",
            // the file "Ana - Canción" fails the first test but passes the second, because it
            // holds "ana" and "canci".
            if (n.contains (t) || (a.isNotEmpty() && n.contains (a) && n.contains (prefix)))
            {
                rec.inLibrary = true;
                rec.libraryFile = files.getReference (i);
                break;
            }
        }
    }
}
