// The AI service's settings and protected keys, the prompt, the matching of
// answers to library files, the answer parser and the crowd fallback.
#include "online/AIService.h"
#include "common/LanguageManager.h"
#include "common/ProtectedKey.h"
#include "common/SettingsFile.h"
#include "platform/SecretProtector.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Converts a UTF-8 literal into a juce::String, so accented letters and the long dash in
    // expected texts compare as characters and not as raw bytes.
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Fixture for the settings tests. Every test starts from a settings file that holds only the
    // language, with English loaded. Error and reason texts are therefore English unless a test
    // changes the preference.
    struct AISettings : ::testing::Test
    {
        void SetUp() override
        {
            // An empty file clears any key-file override. The protection-failure test relies on
            // this too: after the same call, protection works again.
            SecretProtector::setKeyFileForTesting ({});
            // Replacing the whole file drops every provider, key and model property that an
            // earlier test wrote. Each case then starts with nothing stored.
            getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
            LanguageManager::getInstance().loadFromSettings();
        }

        void TearDown() override
        {
            // Resetting here as well keeps the "other-user" or blocked key path from reaching
            // later tests, including the fixture-less tests below.
            SecretProtector::setKeyFileForTesting ({});
        }

        // ASSERT_TRUE inside a void helper returns only from the helper. A failed write is
        // reported, but the calling test keeps running.
        static void writeSettings (const juce::String& json)
        {
            ASSERT_TRUE (getSettingsFile().replaceWithText (json));
        }

        // Raw file text, so a check can prove that a secret appears nowhere in the file, not just
        // under the expected property.
        static juce::String fileText() { return getSettingsFile().loadFileAsString(); }
    };
}

//==============================================================================
TEST_F (AISettings, ProviderWordsAreReadLowerCasedButNotTrimmed)
{
    // With no aiProvider property, the index is 0.
    EXPECT_EQ (AIService::getProvider(), 0) << "absent";
    // Case is folded ("CLAUDE" gives 2), but spaces are kept, so " openai" is unknown. Unknown,
    // unlisted and empty words all give 0.
    const std::pair<const char*, int> cases[] = { { "OpenRouter", 4 }, { " openai", 0 }, { "mistral", 0 }, { "CLAUDE", 2 },
                                                  { "deepseek", 3 }, { "openai", 1 }, { "gemini", 0 }, { "", 0 } };
    for (const auto& [word, expected] : cases)
    {
        SettingsFile::write ("aiProvider", word);
        EXPECT_EQ (AIService::getProvider(), expected) << word;
    }
    // setProvider stores the word, not the index.
    AIService::setProvider (3);
    EXPECT_EQ (SettingsFile::readString ("aiProvider"), "deepseek");
    AIService::setProvider (9);
    // setProvider stores the index-0 word for an index outside 0..4, so a later read gives 0.
    EXPECT_EQ (SettingsFile::readString ("aiProvider"), "gemini") << "an index outside 0..4 is gemini";
}

TEST_F (AISettings, AStoredKeyIsOnlyEverWrittenProtectedAndReadsBackTrimmed)
{
    ASSERT_TRUE (AIService::setApiKey (1, "  sk-secret-123  "));
    // Each provider's key lives under "aiApiKey_" plus its word, here the word for index 1.
    const auto stored = SettingsFile::readString ("aiApiKey_openai");
    EXPECT_TRUE (stored.startsWith ("dpapi:"));
    // The prefix "dpapi:" is 6 characters long, so substring (6) is the payload. The payload holds
    // only Base64 alphabet characters.
    EXPECT_TRUE (stored.substring (6).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
    EXPECT_FALSE (fileText().contains ("sk-secret")) << "never in clear in the file";
    // Reading unprotects the value and returns the trimmed key. Index 2 has no property, so it
    // reads empty.
    EXPECT_EQ (AIService::getApiKey (1), "sk-secret-123");
    EXPECT_EQ (AIService::getApiKey (2), "");

    // Three spaces remove the key and leave the legacy key alone.
    SettingsFile::write ("aiApiKey", "legacy");
    // A value that trims to empty deletes the property instead of storing an empty protected
    // value. The unsuffixed legacy property is left untouched.
    ASSERT_TRUE (AIService::setApiKey (1, "   "));
    EXPECT_FALSE (SettingsFile::load()->hasProperty ("aiApiKey_openai"));
    EXPECT_TRUE (SettingsFile::load()->hasProperty ("aiApiKey"));
}

TEST_F (AISettings, TheLegacyKeyServesOnlyTheSelectedProviderAndIsReStoredProtected)
{
    // A plain legacy key with spaces around it, while provider index 2 is selected.
    writeSettings ("{\"aiProvider\": \"claude\", \"aiApiKey\": \"  plain-legacy-key \"}");
    EXPECT_EQ (AIService::getApiKey (2), "plain-legacy-key");
    // The legacy key serves only the selected index. Index 0 gets nothing from it.
    EXPECT_EQ (AIService::getApiKey (0), "");
    // hasApiKey takes no index, so it answers for the selected provider.
    EXPECT_TRUE (AIService::hasApiKey());

    // The first read sealed it in place.
    const auto stored = SettingsFile::readString ("aiApiKey");
    // A successful read of a plain value writes it back protected, so the clear text leaves the
    // file after the first use.
    EXPECT_TRUE (stored.startsWith ("dpapi:")) << stored;
    EXPECT_FALSE (fileText().contains ("plain-legacy-key"));
    EXPECT_EQ (AIService::getApiKey (2), "plain-legacy-key");

    // A provider's own key, even an empty one, shadows the legacy key.
    SettingsFile::write ("aiApiKey_claude", "");
    EXPECT_EQ (AIService::getApiKey (2), "");
    EXPECT_FALSE (AIService::hasApiKey());

    // A plain per-provider key is sealed on first read too.
    SettingsFile::write ("aiApiKey_claude", "plain-claude");
    EXPECT_EQ (AIService::getApiKey (2), "plain-claude");
    // Plain per-provider values get the same seal-on-read treatment as the legacy key.
    EXPECT_TRUE (SettingsFile::readString ("aiApiKey_claude").startsWith ("dpapi:"));
}

TEST_F (AISettings, APlainKeyReadOnAWorkerIsReStoredOnTheMessageThread)
{
    writeSettings ("{\"aiApiKey_openai\": \"plain-on-worker\"}");
    juce::String read;
    // A read on a thread other than the message thread returns the plain key at once.
    std::thread ([&read] { read = AIService::getApiKey (1); }).join();
    EXPECT_EQ (read, "plain-on-worker");
    // The file is still plain right after join, so the rewrite has been deferred rather than done
    // on the worker.
    EXPECT_EQ (SettingsFile::readString ("aiApiKey_openai"), "plain-on-worker") << "the worker wrote nothing";
    // Pumps the message loop until the value is protected, up to the 20000 limit.
    runMessageLoopUntil ([] { return SettingsFile::readString ("aiApiKey_openai").startsWith ("dpapi:"); }, 20000);
    // This explicit check is what fails the test if the deferred rewrite never ran.
    EXPECT_TRUE (SettingsFile::readString ("aiApiKey_openai").startsWith ("dpapi:"));
    EXPECT_EQ (AIService::getApiKey (1), "plain-on-worker");
}

TEST_F (AISettings, ClearingAProviderAlsoRemovesTheLegacyKeyThatServedIt)
{
    writeSettings ("{\"aiProvider\": \"claude\", \"aiApiKey\": \"legacy\"}");
    // Provider 2 is selected, so only clearing index 2 also removes the legacy key. Clearing index
    // 0 keeps it.
    ASSERT_TRUE (AIService::clearApiKey (0));
    EXPECT_TRUE (SettingsFile::load()->hasProperty ("aiApiKey")) << "gemini was not served by it";
    ASSERT_TRUE (AIService::clearApiKey (2));
    EXPECT_FALSE (SettingsFile::load()->hasProperty ("aiApiKey"));
    EXPECT_FALSE (AIService::hasApiKey());
}

TEST_F (AISettings, AKeyThatCannotBeUnprotectedCountsAsAbsent)
{
    ASSERT_TRUE (AIService::setApiKey (0, "gem-key"));
    EXPECT_TRUE (AIService::hasApiKey());
    // With no aiEnabled property, isEnabled follows hasApiKey.
    EXPECT_TRUE (AIService::isEnabled()) << "aiEnabled absent: enabled exactly while a key exists";

    // Another user's protection key: the stored value no longer opens.
    const auto other = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("other-user").getChildFile ("secret.key");
    // The folder is created so that the override can produce its key file. The read then fails on
    // a mismatched key, not on a missing folder.
    other.getParentDirectory().createDirectory();
    SecretProtector::setKeyFileForTesting (other);
    EXPECT_EQ (AIService::getApiKey (0), "");
    EXPECT_FALSE (AIService::hasApiKey());
    EXPECT_FALSE (AIService::isEnabled());
    // A value that fails to open is neither deleted nor rewritten.
    EXPECT_TRUE (SettingsFile::readString ("aiApiKey_gemini").startsWith ("dpapi:")) << "left as it was";

    // Damaged Base64 or a cut box: absent as well.
    for (auto* stored : { "dpapi:@@@", "dpapi:", "dpapi:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" })
    {
        SettingsFile::write ("aiApiKey_gemini", stored);
        EXPECT_EQ (AIService::getApiKey (0), "") << stored;
    }
}

TEST_F (AISettings, WhenProtectionFailsTheKeyIsNotStoredAndTheOldOneStays)
{
    // A first key stored while protection still works. Later steps must leave it intact.
    ASSERT_TRUE (AIService::setApiKey (4, "old-router-key"));
    const auto before = fileText();

    // The protection key cannot be created: a regular file stands where its folder should be.
    const auto blocker = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("blocker");
    // A regular file named "blocker" takes the place of the key file's folder, so the key file
    // cannot be created.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    SecretProtector::setKeyFileForTesting (blocker.getChildFile ("secret.key"));
    // setApiKey reports failure instead of storing the key in clear. The file stays byte for byte
    // as before.
    EXPECT_FALSE (AIService::setApiKey (4, "new-router-key"));
    EXPECT_EQ (fileText(), before);
    EXPECT_FALSE (fileText().contains ("new-router-key"));

    // A legacy plain key that cannot be sealed still works and stays as it was.
    writeSettings ("{\"aiApiKey\": \"plain\"}");
    // A legacy key that cannot be sealed is still served, and stays plain in the file rather than
    // being dropped.
    EXPECT_EQ (AIService::getApiKey (0), "plain");
    EXPECT_EQ (SettingsFile::readString ("aiApiKey"), "plain");

    // A key with a line break could never be sent: refused as well.
    SecretProtector::setKeyFileForTesting ({});
    // A key containing a line break is rejected, and no property is created.
    EXPECT_FALSE (AIService::setApiKey (1, "sk-1\nurl = \"http://evil\""));
    EXPECT_FALSE (SettingsFile::load()->hasProperty ("aiApiKey_openai"));
}

TEST_F (AISettings, EnabledFlagAndModels)
{
    // The fixture leaves no key and no aiEnabled flag.
    EXPECT_FALSE (AIService::isEnabled());
    AIService::setApiKey (0, "k");
    EXPECT_TRUE (AIService::isEnabled());
    AIService::setEnabled (false);
    // An explicit false disables the service even with a key present. An explicit true turns it
    // back on.
    EXPECT_FALSE (AIService::isEnabled()) << "false keeps it off even with a key";
    AIService::setEnabled (true);
    EXPECT_TRUE (AIService::isEnabled());

    EXPECT_EQ (AIService::getAvailableModels (0), (juce::StringArray { "gemini-3.8-flash", "gemini-3.6-flash", "gemini-2.5-flash" }));
    EXPECT_EQ (AIService::getAvailableModels (2), (juce::StringArray { "claude-3-5-haiku-20241022", "claude-3-5-sonnet-20241022" }));
    EXPECT_EQ (AIService::getAvailableModels (4).size(), 6);
    EXPECT_EQ (AIService::getAvailableModels (4)[5], "x-ai/grok-3-mini");
    // An index outside 0..4 gets a one-entry list holding only index 0's default model, not index
    // 0's full list.
    EXPECT_EQ (AIService::getAvailableModels (7), (juce::StringArray { "gemini-3.8-flash" }));
    EXPECT_EQ (AIService::getDefaultModel (3), "deepseek-chat");
    // getDefaultModel falls back to index 0 for a negative index as well.
    EXPECT_EQ (AIService::getDefaultModel (-1), "gemini-3.8-flash");

    // A stored model of only spaces counts as unset, so getModel returns the default.
    SettingsFile::write ("aiModel_openai", "  ");
    EXPECT_EQ (AIService::getModel (1), "gpt-4o-mini");
    // setModel trims the name before storing it.
    AIService::setModel (1, "  my-own-model ");
    EXPECT_EQ (SettingsFile::readString ("aiModel_openai"), "my-own-model");
    EXPECT_EQ (AIService::getModel (1), "my-own-model");
    AIService::setModel (4, "x");
    // Setting an empty model removes the property, so getModel returns the provider's default
    // again.
    AIService::setModel (4, "");
    EXPECT_FALSE (SettingsFile::load()->hasProperty ("aiModel_openrouter"));
    EXPECT_EQ (AIService::getModel (4), "google/gemini-2.5-flash");
}

//==============================================================================
TEST (AIServicePrompt, CrowdModeDescribesTheTrackItsAudienceAndTheExample)
{
    // A context with no library tracks produces the crowd-mode prompt.
    CurrentTrackContext c;
    c.title = u8 ("Canción");
    c.artist = "Artist A";
    // BPM is printed with one decimal: 126.0 gives "126.0", and 128.26 later gives "128.3".
    c.bpm = 126.0;
    c.key = "8A";
    // Audience entries are each quoted and joined with " | ". Tags are joined with ", ".
    c.audienceSignals = { u8 ("One \xe2\x80\x94 Chan"), "Two" };
    c.videoTags = { "house", "tech" };
    const auto p = AIService::buildPrompt (c);

    // The exact prefix fixes the order: role line, track block, audience line, tags line, a blank
    // line, then the first step.
    EXPECT_TRUE (p.startsWith (u8 ("Actúa como un DJ experto que conoce qué pone el público junto a cada canción en festivales y clubes.\n"
                                   "La pista en reproducción es:\n- Título: \"Canción\"\n- Artista: \"Artist A\"\n"
                                   "- BPM Detectado: 126.0\n- Tonalidad (Camelot): 8A\n"
                                   "- La audiencia de esta pista también escucha/mezcla: \"One \xe2\x80\x94 Chan\" | \"Two\"\n"
                                   "- Etiquetas del video: house, tech\n\nPaso 1: identifica el GÉNERO"))) << p;
    EXPECT_TRUE (p.contains (u8 ("pon \"known\": false en TODAS y recomienda por género y energía en vez de inventar afinidades.\n"
                                 "PROHIBIDO markdown, cercas ``` o texto fuera del JSON.")));
    // The prompt embeds a JSON example of the answer, and the later checks pin its shape.
    EXPECT_TRUE (p.contains ("{\n  \"recommendations\": [\n    {\n      \"title\": "));
    EXPECT_TRUE (p.contains ("      \"known\": true\n    }\n  ]\n}\n\"matchType\" solo admite: "));
    EXPECT_TRUE (p.endsWith ("Ordena: crowd primero.\n"));
    // The crowd prompt never mentions the local library.
    EXPECT_FALSE (p.contains ("biblioteca local"));

    // The reason of the example: under 120 characters, in the agreed form.
    const auto reasonLine = p.fromFirstOccurrenceOf ("\"reason\": \"", false, false).upToFirstOccurrenceOf ("\",\n", false, false);
    EXPECT_TRUE (reasonLine.startsWith ("Suena en los mismos sets de "));
    EXPECT_TRUE (reasonLine.endsWith (u8 ("; mismo groove y energía 8/10 para mantener la pista")));
    EXPECT_LT (reasonLine.length(), 120);
}

TEST (AIServicePrompt, UnknownValuesLeaveTheirLinesOut)
{
    // A default context has no title, artist, BPM or key.
    CurrentTrackContext c;
    c.key = "--";
    auto p = AIService::buildPrompt (c);
    // A missing title prints as "desconocido". BPM 0 and key "--" lines are left out.
    EXPECT_TRUE (p.contains (u8 ("La pista en reproducción es:\n- Título: \"desconocido\"\n\nPaso 1")));
    c.key = "YT";
    // Key "YT" is treated as unknown too, so no key line appears.
    EXPECT_FALSE (AIService::buildPrompt (c).contains ("Tonalidad"));
}

TEST (AIServicePrompt, AutoMixModeNumbersTheCandidatesAndLeavesTheAudienceOut)
{
    CurrentTrackContext c;
    c.title = "Ref";
    c.audienceSignals = { "Crowd Song" };
    c.videoTags = { "tag" };
    // Going by the printed lines, the fields are number, title, artist, BPM, key and folder. Track
    // 1 prints no BPM, key or folder, because 0 BPM, "--" and "Todas las Pistas" are all left out.
    // Track 3's empty key and folder are left out as well.
    c.libraryTracks = { { 1, "Plain", "Nobody", 0.0, "--", "Todas las Pistas" },
                        { 2, "Full", "Some One", 128.26, "9B", "House / Deep" },
                        { 3, "Half", "X", 0.0, "", "" } };
    const auto p = AIService::buildPrompt (c);
    EXPECT_TRUE (p.contains (u8 ("- Título: \"Ref\"\n\nEl DJ tiene las siguientes canciones en su biblioteca local disponible:\n"
                                 "[1] \"Plain\" - Nobody\n"
                                 "[2] \"Full\" - Some One (BPM: 128.3) [Key: 9B] {Carpeta: House / Deep}\n"
                                 "[3] \"Half\" - X\n\nINSTRUCCIÓN CRÍTICA Y OBLIGATORIA:\n"))) << p;
    EXPECT_TRUE (p.contains (u8 ("\n   REGLA DE HALF-TIME / DOUBLE-TIME: ")));
    EXPECT_TRUE (p.contains (u8 ("PROHIBIDO recomendar canciones que no estén en la lista de disponibles.\nPROHIBIDO markdown")));
    // Library mode drops the audience line, the tags line and the steps, even though the context
    // sets them.
    EXPECT_FALSE (p.contains ("Crowd Song"));
    EXPECT_FALSE (p.contains ("Etiquetas"));
    EXPECT_FALSE (p.contains ("Paso 1"));
}

//==============================================================================
namespace
{
    struct MatchCase
    {
        const char* title;
        const char* artist;
        int expectedFile; // index into the files below, -1 none
        const char* why;
    };

    // File names for the matching test, listed by index. Index 6 also contains "Summer", which
    // puts first-wins ordering to the test.
    const char* const libraryNames[] = {
        "artist a - night drive.mp3",               // 0
        "Rosalía - Despechá.flac",                  // 1
        "Bad Bunny - Tití Me Preguntó.m4a",        // 2
        "Fisher - Losing It (Original Mix).wav",    // 3
        "DJ Snake feat. Selena - Selfish Love.mp3", // 4
        "Calvin - Summer.mp3",                      // 5
        "Summer Nights - Other.mp3",                // 6
    };
}

TEST (AIServiceMatching, FirstFittingFileWinsByTitleOrByArtistAndTitlePrefix)
{
    juce::Array<juce::File> files;
    // These files are never created; only their names take part in matching.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("matching");
    for (auto* name : libraryNames)
        files.add (folder.getChildFile (juce::String::fromUTF8 (name)));

    // The cases cover accent and case folding in both directions. A bare title must be contained
    // in the name. When an artist is given and contained, a five-letter title prefix ("losin",
    // "selfi") also matches. A one-letter "v" finds "drive" in file 0 first.
    const MatchCase cases[] = {
        { "Night Drive (Extended Mix)", "Artist A", 0, "artist contained and 'night' contained" },
        { "Night Drive (Extended Mix)", "", -1, "the same title without an artist" },
        { "Despechá", "Rosalía", 1, "accents as in the file" },
        { "Despecha", "Rosalia", 1, "accents dropped by the model" },
        { "DESPECHÁ", "", 1, "upper-case accented letters" },
        { "Titi Me Pregunto", "Bad Bunny", 2, "accents dropped, title contained" },
        { "Losing It", "Fisher", 3, "a mix tag in the file name" },
        { "Losing It (Chris Lake Remix)", "Fisher", 3, "a remix tag in the answer: artist and 'losin'" },
        { "Losing It (Chris Lake Remix)", "", -1, "remix tag, no artist" },
        { "Selfish Love (feat. Selena)", "DJ Snake", 4, "a feat. credit in the title: artist and 'selfi'" },
        { "Selfish Love (feat. Selena)", "", -1, "the same without an artist" },
        { "Selfish Love", "DJ Snake feat. Selena", 4, "the title alone is in the name" },
        { "Summer", "", 5, "the earlier of two files wins" },
        { "v", "", 0, "a one-letter title matches the first name that holds it" },
        { "Unknown Song", "Nobody", -1, "no file" },
        { "   ", "Calvin", -1, "a title of spaces matches nothing" },
    };

    std::vector<AIRecommendation> recs;
    for (const auto& c : cases)
    {
        AIRecommendation r;
        r.title = juce::String::fromUTF8 (c.title);
        r.artist = juce::String::fromUTF8 (c.artist);
        // Starting from inLibrary true and file 6 proves that the matcher clears both fields when
        // no file fits.
        r.inLibrary = true; // reset by the matching
        r.libraryFile = files[6];
        recs.push_back (r);
    }
    // Matches all recommendations in place, in one pass over the list.
    AIService::matchToLibrary (recs, files);
    for (size_t i = 0; i < recs.size(); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (recs[i].inLibrary, c.expectedFile >= 0) << c.why;
        EXPECT_EQ (recs[i].libraryFile, c.expectedFile >= 0 ? files[c.expectedFile] : juce::File()) << c.why;
    }
}

//==============================================================================
namespace
{
    struct ParseCase
    {
        const char* what;
        juce::String response;
        std::vector<const char*> titles;
        const char* error;   // expected error, in English
    };

    // Wraps content as a chat-completion body: choices[0].message.content plus finish_reason. Each
    // juce::var takes ownership of its DynamicObject, and true renders the JSON on one line.
    juce::String chat (const juce::String& content, const char* finish = "stop")
    {
        auto* msg = new juce::DynamicObject();
        msg->setProperty ("role", "assistant");
        msg->setProperty ("content", content);
        auto* choice = new juce::DynamicObject();
        choice->setProperty ("message", juce::var (msg));
        choice->setProperty ("finish_reason", finish);
        auto* root = new juce::DynamicObject();
        root->setProperty ("choices", juce::Array<juce::var> { juce::var (choice) });
        return juce::JSON::toString (juce::var (root), true);
    }

    // Two items; the second has no artist.
    const char* const twoItems = R"({"recommendations": [{"title": "A", "artist": "x"}, {"title": "B"}]})";
}

TEST (AIServiceParser, EveryProviderShapeAndEveryWayAnAnswerGoesWrong)
{
    // Preference 2 gives English errors. The "unknown shape" case still expects its message in
    // Spanish.
    LanguageManager::getInstance().setLanguagePreference (2);
    // Text split across answer parts is joined before parsing, even mid-key ("ti" plus "tle").
    // Fences and chatter are stripped. A provider's error message is passed through unchanged.
    // Three finish reasons mark truncation. An empty array gives no error, and elements without a
    // usable title are skipped.
    const std::vector<ParseCase> cases = {
        { "openai chat", chat (twoItems), { "A", "B" }, "" },
        { "gemini parts joined", R"({"candidates": [{"content": {"parts": [{"text": "{\"recommendations\": [{\"ti"}, {"text": "tle\": \"G\"}]}"}]}, "finishReason": "STOP"}]})", { "G" }, "" },
        { "claude two text blocks", R"({"content": [{"type": "text", "text": "[{\"title\": \"C1\"},"}, {"type": "text", "text": " {\"title\": \"C2\"}]"}], "stop_reason": "end_turn"})", { "C1", "C2" }, "" },
        { "recommendations at the top", twoItems, { "A", "B" }, "" },
        { "fenced json", chat ("```json\n{\"recommendations\": [{\"title\": \"F\"}]}\n```"), { "F" }, "" },
        { "bare fence", chat ("```\n[{\"title\": \"F2\"}]\n```"), { "F2" }, "" },
        { "chatter around a short object", chat ("Here is a long sentence about the list that follows, quite long indeed: {\"recommendations\": [{\"title\": \"S\"}]} Enjoy the mix!"), { "S" }, "" },
        { "not json", "<html>502 Bad Gateway</html>", {}, "Invalid response from AI server." },
        { "empty text", "", {}, "Invalid response from AI server." },
        { "a json array is not an answer object", "[1,2]", {}, "Invalid response from AI server." },
        { "unknown shape", R"({"data": 1})", {}, "No se pudo interpretar el contenido generado por la IA." },
        { "provider error object", R"({"error": {"message": "Quota exceeded", "code": 429}})", {}, "Quota exceeded" },
        { "anthropic error", R"({"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})", {}, "Overloaded" },
        { "gemini cut at max tokens", R"({"candidates": [{"content": {"parts": [{"text": "{\"recommendations\": [{\"title\": \"Cut"}]}, "finishReason": "MAX_TOKENS"}]})", {}, "Response truncated by token limit: regenerate again." },
        { "openai cut at length", chat ("{\"recommendations\": [{\"title\"", "length"), {}, "Response truncated by token limit: regenerate again." },
        { "claude cut", R"({"content": [{"type": "text", "text": "{\"recommendations\": ["}], "stop_reason": "max_tokens"})", {}, "Response truncated by token limit: regenerate again." },
        { "prose only", chat ("I cannot help with that."), {}, "Unrecognized recommendation JSON format." },
        { "list not an array", chat ("{\"recommendations\": \"none\"}"), {}, "Recommendation list is empty." },
        { "empty list", chat ("{\"recommendations\": []}"), {}, "" },
        { "junk elements skipped", chat ("[1, \"text\", {\"title\": \"\"}, {\"title\": \"   \"}, {\"artist\": \"no title\"}, {\"title\": \"Kept\"}]"), { "Kept" }, "" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // Every response shape, including those of other providers, is parsed with provider index
        // 1.
        const auto list = AIService::parseRecommendations (1, c.response, error);
        std::vector<juce::String> titles;
        for (const auto& r : list)
            titles.push_back (r.title);
        // Converts the literals to juce::String so the two vectors compare as strings.
        std::vector<juce::String> expected (c.titles.begin(), c.titles.end());
        EXPECT_EQ (titles, expected) << c.what;
        EXPECT_EQ (error, juce::String::fromUTF8 (c.error)) << c.what;
    }
}

TEST (AIServiceParser, FieldsAreReadClampedAndDefaulted)
{
    // matchType is trimmed and lower-cased, and an unknown "mood" becomes "genre". Energy is
    // clamped to 0..10 and cut, not rounded, so 7.8 gives 7. A quoted "124" is read as a BPM.
    const auto text = chat (R"({"recommendations": [
        {"title": "One", "artist": "Ar", "bpm": 126.5, "key": "8A", "genre": "Tech House", "reason": "r", "matchType": " Crowd ", "energy": 15, "known": false},
        {"title": "Two", "bpm": "124", "matchType": "mood", "energy": -3},
        {"title": "Three", "matchType": "HARMONIC", "energy": 7.8}]})");
    juce::String error;
    const auto list = AIService::parseRecommendations (0, text, error);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].artist, "Ar");
    EXPECT_DOUBLE_EQ (list[0].bpm, 126.5);
    EXPECT_EQ (list[0].key, "8A");
    EXPECT_EQ (list[0].genre, "Tech House");
    EXPECT_EQ (list[0].reason, "r");
    EXPECT_EQ (list[0].matchType, "crowd");
    EXPECT_EQ (list[0].energy, 10);
    EXPECT_FALSE (list[0].known);
    EXPECT_DOUBLE_EQ (list[1].bpm, 124.0);
    EXPECT_EQ (list[1].matchType, "genre");
    EXPECT_EQ (list[1].energy, 0);
    EXPECT_TRUE (list[1].known) << "absent known is known";
    EXPECT_EQ (list[2].matchType, "harmonic");
    EXPECT_EQ (list[2].energy, 7);
    // Parsing alone never sets inLibrary; only matchToLibrary does.
    EXPECT_FALSE (list[2].inLibrary);
    EXPECT_TRUE (error.isEmpty());
}

TEST (AIServiceParser, ErrorTextsInSpanishForSpanishAndEnglishOtherwise)
{
    // Preference 1 gives Spanish messages. Preferences 2 and 3 give English.
    const std::pair<int, const char*> cases[] = { { 1, "Respuesta no válida del servidor de IA." },
                                                  { 2, "Invalid response from AI server." },
                                                  { 3, "Invalid response from AI server." } };
    for (const auto& [preference, expected] : cases)
    {
        LanguageManager::getInstance().setLanguagePreference (preference);
        juce::String error;
        AIService::parseRecommendations (0, "nope", error);
        EXPECT_EQ (error, juce::String::fromUTF8 (expected));
    }
    // LanguageManager is a singleton shared by the whole test run, so later tests need the English
    // preference restored.
    LanguageManager::getInstance().setLanguagePreference (2);
}

TEST (AIServiceCrowdFallback, AudienceEntriesBecomeUpToTenCrowdPicks)
{
    // The separator is the long dash with a space on each side.
    const auto dash = u8 (" \xe2\x80\x94 ");
    CurrentTrackContext c;
    // Entries are trimmed, then split at the separator into title and artist. Spaces-only entries
    // are skipped. An entry that starts with the dash has no space before it, so it stays whole as
    // the title. One with no separator keeps an empty artist.
    c.audienceSignals.add ("  Title One" + dash + "Channel One  ");
    c.audienceSignals.add ("   ");
    c.audienceSignals.add (u8 ("\xe2\x80\x94 starts with the dash"));
    c.audienceSignals.add ("No Channel");
    for (int i = 0; i < 12; ++i)
        c.audienceSignals.add ("Extra " + juce::String (i) + dash + "Ch");

    LanguageManager::getInstance().setLanguagePreference (1);
    const auto list = AIService::buildCrowdFallback (c);
    // The first three entries yield 3 picks (one is skipped), so the cap of 10 leaves room for
    // Extra 0 through Extra 6: list[9] is "Extra 6".
    ASSERT_EQ (list.size(), 10u);
    EXPECT_EQ (list[0].title, "Title One");
    EXPECT_EQ (list[0].artist, "Channel One");
    EXPECT_EQ (list[1].title, u8 ("\xe2\x80\x94 starts with the dash"));
    EXPECT_EQ (list[1].artist, "");
    EXPECT_EQ (list[2].title, "No Channel");
    EXPECT_EQ (list[9].title, "Extra 6");
    for (const auto& r : list)
    {
        // Every fallback pick is a known crowd pick with the localized reason, zero BPM and zero
        // energy.
        EXPECT_EQ (r.matchType, "crowd");
        EXPECT_TRUE (r.known);
        EXPECT_EQ (r.reason, u8 ("La audiencia de este video también mezcla esta pista."));
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_EQ (r.energy, 0);
    }
    LanguageManager::getInstance().setLanguagePreference (3);
    EXPECT_EQ (AIService::buildCrowdFallback (c)[0].reason, "Audience of this video also mixes this track.");
    // Restores the English preference for later tests.
    LanguageManager::getInstance().setLanguagePreference (2);
}
