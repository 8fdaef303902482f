// Automix through the real decks and mixer, rendered offline: the main
// component's automix tick is driven once per 1/30 s of rendered audio, so
// the crossfader path, which deck plays and what is loaded can be followed
// tick by tick, and what is heard is judged by its signal (every track of a
// queue is a tone of its own).
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "online/AIService.h"
#include "support/LoopbackServer.h"
#include "support/FakeDevice.h"
#include "support/MessageLoop.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int tickFrames = 1600;   // one 30 Hz tick at 48 kHz

    juce::File toneTrack (const juce::String& name, double frequency, double seconds)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".wav");
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (testaudio::writeSineWav (file, 44100.0, 2, (int) (seconds * 44100.0), frequency, 0.5f));
        }
        return file;
    }

    TrackItem item (const juce::File& file)
    {
        TrackItem t;
        t.title = file.getFileNameWithoutExtension();
        t.file = file;
        return t;
    }

    // What one tick left behind.
    struct Tick
    {
        float crossfader = 0.0f;
        bool playingA = false, playingB = false;
        juce::File fileA, fileB;
        int index = -1;
        bool active = false;
        int heard = -1;   // index into the rig's tones of the loudest one, -1 for silence
    };

    class AutomixRig
    {
    public:
        AutomixRig()
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            main = std::make_unique<MainComponent>();
            access().stopMainTimer();
            // No device here: the test is the audio thread.
            engine().audioDeviceAboutToStart (&device);
            output.setSize (2, tickFrames);
        }

        ~AutomixRig()
        {
            main.reset();
        }

        MainComponent::TestAccess access() { return testAccess (*main); }
        AudioEngine& engine() { return testAccess (*main).engine; }
        DeckPlayer& player (int deck) { return deck == 0 ? engine().deck1 : engine().deck2; }

        // Loads finish on the decks' loader threads; offline time waits for
        // them so that every run is the same tick by tick.
        void settleLoads()
        {
            ASSERT_TRUE (runMessageLoopUntil ([this] { return ! player (0).loading && ! player (1).loading; }, 20000));
        }

        Tick tick()
        {
            settleLoads();
            for (int d = 0; d < 2; ++d)
                if (player (d).playing)
                    player (d).waitForReadAhead (tickFrames, 20000);

            float* outs[] = { output.getWritePointer (0), output.getWritePointer (1) };
            const juce::AudioIODeviceCallbackContext context {};
            engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, tickFrames, context);
            access().automixTick();
            settleLoads();

            Tick t;
            t.crossfader = engine().mixer.crossfader.load();
            t.playingA = player (0).playing;
            t.playingB = player (1).playing;
            t.fileA = player (0).loaded ? player (0).loadedFile : juce::File();
            t.fileB = player (1).loaded ? player (1).loadedFile : juce::File();
            t.index = access().automixIndex;
            t.active = access().automixActive;

            double best = -40.0;
            for (size_t i = 0; i < tones.size(); ++i)
            {
                const double level = measure::levelAtFrequencyDb (output.getReadPointer (0), (size_t) tickFrames, rate, tones[i]);
                if (level > best)
                {
                    best = level;
                    t.heard = (int) i;
                }
            }
            ticks.push_back (t);
            return t;
        }

        void run (double seconds)
        {
            for (int i = 0; i < (int) (seconds * 30.0); ++i)
                tick();
        }

        // Runs until the predicate holds after a tick; false after maxSeconds.
        bool runUntil (const std::function<bool (const Tick&)>& predicate, double maxSeconds)
        {
            for (int i = 0; i < (int) (maxSeconds * 30.0); ++i)
                if (predicate (tick()))
                    return true;
            return false;
        }

        // The tones heard, in order, each counted once it held for a third of a second.
        std::vector<int> heardSequence() const
        {
            std::vector<int> sequence;
            int run = 0, current = -2;
            for (const auto& t : ticks)
            {
                run = t.heard == current ? run + 1 : 1;
                current = t.heard;
                if (run == 10 && current >= 0 && (sequence.empty() || sequence.back() != current))
                    sequence.push_back (current);
            }
            return sequence;
        }

        std::vector<double> tones;
        std::vector<Tick> ticks;
        std::unique_ptr<MainComponent> main;

    private:
        FakeDevice device { 2, tickFrames, rate };
        juce::AudioBuffer<float> output;
    };
}

TEST (MainComponentAutomix, ThreeTracksFromIdleDecksPlayInOrderWithTimedCrossfades)
{
    AutomixRig rig;
    rig.tones = { 440.0, 660.0, 990.0 };
    const auto t0 = toneTrack ("automix_a", 440.0, 22.0);
    const auto t1 = toneTrack ("automix_b", 660.0, 22.0);
    const auto t2 = toneTrack ("automix_c", 990.0, 22.0);

    rig.main->startAutomix ({ item (t0), item (t1), item (t2) });
    EXPECT_TRUE (rig.access().automixActive);
    EXPECT_EQ (rig.access().automixIndex, 0);
    EXPECT_TRUE (rig.engine().tempoBlendEnabled.load());

    auto first = rig.tick();
    EXPECT_TRUE (first.playingA) << "deck A starts the queue once its track is in";
    EXPECT_FALSE (first.playingB);
    EXPECT_EQ (first.fileA, t0);
    EXPECT_EQ (first.fileB, t1) << "the second entry waits on deck B";
    EXPECT_FLOAT_EQ (first.crossfader, -1.0f);

    // Deck A has 15 s left after 7 s: the fade to B starts there.
    ASSERT_TRUE (rig.runUntil ([] (const Tick& t) { return t.playingB; }, 10.0));
    const auto startTick = rig.ticks.size() - 1;
    EXPECT_NEAR (rig.player (0).getCurrentPosition(), 7.0, 0.1);
    EXPECT_EQ (rig.ticks.back().index, 1);

    // 80 steps of 0.025 from -1 to +1, then the faded-out deck A takes the third entry.
    for (int step = 1; step <= 80; ++step)
    {
        const auto t = rig.tick();
        EXPECT_NEAR (t.crossfader, -1.0f + 0.025f * (float) step, 1.0e-4f) << "step " << step;
    }
    EXPECT_FLOAT_EQ (rig.ticks.back().crossfader, 1.0f);
    EXPECT_FALSE (rig.access().crossfadeActive);
    EXPECT_EQ (rig.ticks.back().fileA, t2);
    EXPECT_FALSE (rig.ticks.back().playingA) << "the preloaded track waits";
    EXPECT_TRUE (rig.ticks.back().playingB);

    // B in turn: 15 s before its end A plays the third track and the fader goes back.
    ASSERT_TRUE (rig.runUntil ([] (const Tick& t) { return t.playingA; }, 10.0));
    EXPECT_NEAR (rig.player (1).getCurrentPosition(), 7.0, 0.1);
    EXPECT_GT (rig.ticks.size() - startTick, 150u);
    EXPECT_EQ (rig.ticks.back().index, 2);
    rig.run (3.0);
    EXPECT_FLOAT_EQ (rig.ticks.back().crossfader, -1.0f);

    // 15 s before the third track's end the queue is used up: automix ends, the decks play on.
    ASSERT_TRUE (rig.runUntil ([] (const Tick& t) { return ! t.active; }, 10.0));
    EXPECT_NEAR (rig.player (0).getCurrentPosition(), 7.0, 0.1);
    EXPECT_TRUE (rig.ticks.back().playingA);
    rig.run (8.0);

    EXPECT_EQ (rig.heardSequence(), (std::vector<int> { 0, 1, 2 }));
}

TEST (MainComponentAutomix, BadShortAndVanishedEntriesAreHandledWithoutStoppingTheMix)
{
    AutomixRig rig;
    rig.tones = { 440.0, 550.0, 990.0 };
    const auto first = toneTrack ("automix_first", 440.0, 20.0);
    const auto shortOne = toneTrack ("automix_short", 550.0, 10.0);
    const auto last = toneTrack ("automix_last", 990.0, 20.0);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto bad = folder.getChildFile ("automix_bad.wav");
    juce::Random random (7);
    juce::MemoryBlock noise (20000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    ASSERT_TRUE (bad.replaceWithData (noise.getData(), noise.getSize()));
    const auto vanishing = folder.getChildFile ("automix_vanishing.wav");
    ASSERT_TRUE (toneTrack ("automix_vanishing", 1500.0, 20.0).copyFileTo (vanishing));

    rig.main->startAutomix ({ item (first), item (bad), item (shortOne), item (vanishing), item (last) });
    rig.tick();
    EXPECT_EQ (rig.ticks.back().fileB, shortOne) << "the entry that cannot be loaded is skipped";

    // The 10-second track is under 15 s from its start: once the fade into it
    // is over it hands on at once; the file removed from disk meanwhile is skipped.
    ASSERT_TRUE (vanishing.deleteFile());
    ASSERT_TRUE (rig.runUntil ([] (const Tick& t) { return ! t.active; }, 40.0));
    rig.run (8.0);

    EXPECT_EQ (rig.heardSequence(), (std::vector<int> { 0, 1, 2 }));
    std::vector<int> indices;
    for (const auto& t : rig.ticks)
        if (indices.empty() || indices.back() != t.index)
            indices.push_back (t.index);
    EXPECT_EQ (indices, (std::vector<int> { 0, 2, 4 })) << "the index on air skips the entries that never played";
}

TEST (MainComponentAutomix, BothDecksPlayingTheQueueGoesToTheDeckTheMixLeansAwayFrom)
{
    AutomixRig rig;
    rig.tones = { 440.0, 660.0, 990.0 };
    const auto a = toneTrack ("automix_busy_a", 440.0, 40.0);
    const auto b = toneTrack ("automix_busy_b", 660.0, 20.0);
    const auto next = toneTrack ("automix_busy_next", 990.0, 20.0);

    for (int d = 0; d < 2; ++d)
    {
        rig.main->deckView (d).loadFile (d == 0 ? a : b);
        rig.settleLoads();
        rig.player (d).play();
    }
    rig.engine().setCrossfader (0.3f);
    rig.tick();

    rig.main->startAutomix ({ item (next) });
    EXPECT_EQ (rig.access().automixIndex, -1);
    auto t = rig.tick();
    EXPECT_EQ (t.fileA, next) << "B dominates: the queue starts on A";
    EXPECT_FALSE (t.playingA);
    EXPECT_FLOAT_EQ (t.crossfader, 1.0f);

    // B (20 s, 1/30 s played) has 15 s left after about 5 s: the fade to A begins then.
    ASSERT_TRUE (rig.runUntil ([] (const Tick& x) { return x.playingA; }, 8.0));
    EXPECT_NEAR (rig.player (1).getCurrentPosition(), 5.0, 0.1);
    rig.run (3.0);
    EXPECT_FLOAT_EQ (rig.ticks.back().crossfader, -1.0f);
    EXPECT_EQ (rig.ticks.back().heard, 2);
}

TEST (MainComponentAutomix, ADeckStoppedByHandJustBeforeItsEndCountsAsFinished)
{
    for (const bool nearEnd : { true, false })
    {
        AutomixRig rig;
        const auto a = toneTrack ("automix_hand_a", 440.0, 40.0);
        const auto next = toneTrack ("automix_hand_next", 660.0, 20.0);
        rig.main->deckView (0).loadFile (a);
        rig.settleLoads();
        rig.player (0).play();
        rig.tick();
        rig.main->startAutomix ({ item (next) });
        rig.tick();

        rig.player (0).pause();
        rig.player (0).setPosition (nearEnd ? 40.0 - 0.05 : 20.0);
        rig.run (1.0);
        EXPECT_EQ (rig.ticks.back().playingB, nearEnd) << (nearEnd ? "0.05 s before its end" : "in the middle");
    }
}

TEST (MainComponentAutomix, AOneTrackQueueEndsAndEditsFollowThePlayingTrack)
{
    {
        AutomixRig rig;
        const auto only = toneTrack ("automix_only", 440.0, 20.0);
        rig.main->startAutomix ({ item (only) });
        rig.tick();
        EXPECT_TRUE (rig.ticks.back().playingA);
        auto& library = rig.access().library;
        library.setAutomixQueue ({ item (only) });
        ASSERT_TRUE (rig.runUntil ([] (const Tick& t) { return ! t.active; }, 8.0));
        EXPECT_TRUE (rig.ticks.back().playingA) << "the last track plays on";
        EXPECT_TRUE (testAccess (library).automixRunning) << "the queue view stays a moment";
        EXPECT_EQ (library.getAutomixQueue().size(), 1u);
        // Still there 0.6 s on, judged only when the loop came back before the
        // second is up (a busy machine's loop may return later).
        const auto ended = juce::Time::getMillisecondCounter();
        runMessageLoopFor (600);
        if (juce::Time::getMillisecondCounter() - ended < 900u)
        {
            EXPECT_TRUE (testAccess (library).automixRunning);
        }
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! testAccess (library).automixRunning; }, 20000)) << "cleared a second later";
        EXPECT_TRUE (library.getAutomixQueue().empty());
        EXPECT_EQ (testAccess (library).automixCurrentIndex, -1);
    }

    AutomixRig rig;
    const auto a = toneTrack ("automix_edit_a", 440.0, 30.0);
    const auto b = toneTrack ("automix_edit_b", 660.0, 30.0);
    const auto c = toneTrack ("automix_edit_c", 990.0, 30.0);
    const auto d = toneTrack ("automix_edit_d", 1320.0, 30.0);
    rig.main->startAutomix ({ item (a), item (b), item (c), item (d) });
    rig.tick();
    EXPECT_EQ (rig.ticks.back().fileB, b);

    // Moving d to the top: a is still on air (now index 1) and b still comes next.
    rig.access().queueEdited ({ item (d), item (a), item (b), item (c) });
    rig.tick();
    EXPECT_EQ (rig.access().automixIndex, 1) << "re-found by the playing track";
    EXPECT_EQ (rig.ticks.back().fileB, b);

    // Removing the playing entry: the entry that took its place comes next.
    rig.access().queueEdited ({ item (d), item (c), item (b) });
    rig.tick();
    EXPECT_EQ (rig.access().automixIndex, 0);
    EXPECT_EQ (rig.ticks.back().fileB, c);

    // An edit while a fade runs never loads into the deck being faded out.
    ASSERT_TRUE (rig.runUntil ([] (const Tick& t) { return t.playingB; }, 20.0));
    const auto fadingOut = rig.ticks.back().fileA;
    rig.access().queueEdited ({ item (d), item (c), item (b), item (a) });
    rig.tick();
    EXPECT_TRUE (rig.access().crossfadeActive);
    EXPECT_EQ (rig.ticks.back().fileA, fadingOut);
    rig.run (3.0);
    EXPECT_EQ (rig.access().automixIndex, 1);
    EXPECT_EQ (rig.ticks.back().fileA, b) << "the fade's end loads the edited next entry";

    // Emptying the queue stops automix.
    rig.access().queueEdited ({});
    EXPECT_FALSE (rig.access().automixActive);
}

namespace
{
    // Silent files: the analysis finds no tempo and no key in them, so the
    // ranking below rests on artist and folder alone.
    juce::File silentTrack (const juce::File& folder, const juce::String& name, double seconds)
    {
        const auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (testaudio::writeWav (file, 8000.0, 1, (int) (seconds * 8000.0), [] (int, int) { return 0.0f; }, 16));
        return file;
    }

    std::vector<juce::String> titlesOf (const std::vector<TrackItem>& queue)
    {
        std::vector<juce::String> titles;
        for (const auto& t : queue)
            titles.push_back (t.file.getFileNameWithoutExtension().fromLastOccurrenceOf (" - ", false, false));
        return titles;
    }

    AIRecommendation recommend (const juce::String& title, const juce::String& artist = {})
    {
        AIRecommendation r;
        r.title = title;
        r.artist = artist;
        return r;
    }
}

TEST (MainComponentSmartAutomix, RanksTheLibraryAgainstThePlayingTrackAndMergesTheAnswers)
{
    AutomixRig rig;
    auto& library = rig.access().library;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("smart automix");
    ASSERT_TRUE (folder.createDirectory());

    const auto status = [&library] { return testAccess (library).queueHeaderLabel.getText(); };

    // Nothing on a deck, then an empty library: no queue either time.
    rig.main->startSmartAutomix();
    EXPECT_FALSE (rig.access().automixActive) << "no reference track";
    EXPECT_EQ (status(), "Play a track, then press Smart AutoMix");
    const auto reference = silentTrack (folder, "Nova - Reference", 70.0);
    rig.main->deckView (0).loadFile (reference);
    rig.settleLoads();
    rig.main->startSmartAutomix();
    EXPECT_FALSE (rig.access().automixActive) << "empty library";
    EXPECT_EQ (status(), "Your local library is empty (PC or USB)");

    struct Entry { const char* name; const char* source; double seconds; };
    const Entry entries[] = {
        { "Nova - Reference", "House", 70 },
        { "Kai - One", "Techno", 70 },            // 0
        { "Nova - Two", "Techno", 70 },           // artist 60
        { "Lia - Three", "House", 70 },           // folder 35
        { "Nova - Jingle", "House", 45 },         // under a minute: never a candidate
        { "Nova feat. Lia - Four", "House", 70 }, // 45 + 35
        { "Nova - Five", "House", 70 },           // 60 + 35
        { "Kai - Six", "Techno", 70 }, { "Kai - Seven", "Techno", 70 }, { "Kai - Eight", "Techno", 70 },
        { "Kai - Nine", "Techno", 70 }, { "Kai - Ten", "Techno", 70 }, { "Kai - Eleven", "Techno", 70 },
        { "Kai - Twelve", "Techno", 70 },
    };
    for (const auto& e : entries)
    {
        const auto file = juce::String (e.name) == "Nova - Reference" ? reference : silentTrack (folder, e.name, e.seconds);
        library.addTrackFromFile (file, e.source, folder);
    }

    rig.main->startSmartAutomix();
    using Titles = std::vector<juce::String>;
    const Titles localTop { "Five", "Four", "Two", "Three", "One", "Six", "Seven", "Eight", "Nine", "Ten" };
    EXPECT_TRUE (rig.access().automixActive);
    EXPECT_EQ (titlesOf (rig.access().automixQueue), localTop) << "best ten, library order among equals";
    EXPECT_EQ (titlesOf (library.getAutomixQueue()), localTop);
    EXPECT_EQ (status(), "Local AutoMix (AI not configured): built by affinity & harmony");

    // The AI's answers: none or an error fall back to the local ten; three
    // matches lead, topped up from the local ranking; twelve are cut at ten.
    rig.main->onSmartAutomixResult ({}, {});
    EXPECT_EQ (titlesOf (rig.access().automixQueue), localTop);
    rig.main->onSmartAutomixResult ({ recommend ("Ten") }, "HTTP 503");
    EXPECT_EQ (titlesOf (rig.access().automixQueue), localTop);
    EXPECT_EQ (status(), "Local AutoMix: Selected by affinity, tempo & key (10 tracks)");
    LanguageManager::getInstance().setLanguagePreference (3);
    rig.main->onSmartAutomixResult ({}, {});
    EXPECT_EQ (status(), juce::String::fromUTF8 ("AutoMix Local: seleção por afinidade, tempo e tonalidade (10 faixas)"));
    LanguageManager::getInstance().setLanguagePreference (1);
    rig.main->onSmartAutomixResult ({}, {});
    EXPECT_EQ (status(), juce::String::fromUTF8 ("AutoMix Local: Selección por afinidad, tempo y tonalidad (10 pistas)"));
    LanguageManager::getInstance().setLanguagePreference (2);

    rig.main->onSmartAutomixResult ({ recommend ("Ten"), recommend ("Not In The Library"), recommend ("three", "lia"),
                                      recommend ("Eleve Remix", "Kai") }, {});
    EXPECT_EQ (titlesOf (rig.access().automixQueue),
               (Titles { "Ten", "Three", "Eleven", "Five", "Four", "Two", "One", "Six", "Seven", "Eight" }));
    EXPECT_EQ (status(), "Smart AutoMix: 10 tracks selected");

    std::vector<AIRecommendation> twelve;
    for (const auto* t : { "Twelve", "Eleven", "Ten", "Nine", "Eight", "Seven", "Six", "Five", "Four", "Three", "Two", "One" })
        twelve.push_back (recommend (t));
    rig.main->onSmartAutomixResult (twelve, {});
    EXPECT_EQ (titlesOf (rig.access().automixQueue),
               (Titles { "Twelve", "Eleven", "Ten", "Nine", "Eight", "Seven", "Six", "Five", "Four", "Three" }));
    EXPECT_FALSE (rig.access().smartAutomixPending);

    // While a request is pending a second press does nothing.
    rig.main->stopAutomix();
    rig.access().smartAutomixPending = true;
    rig.main->startSmartAutomix();
    EXPECT_FALSE (rig.access().automixActive);
    EXPECT_TRUE (rig.access().automixQueue.empty());
}

TEST (MainComponentSmartAutomix, TheAIChoosesAmongTheBestThirtyAndItsPicksLeadTheQueue)
{
    // The AI answers from a loopback server through the real curl.
    LoopbackServer server;
    std::mutex lock;
    std::vector<std::string> prompts;
    std::string answer;
    server.pointEndpointsHere ({ { "openai", "" } });
    server.server().Post ("/v1/chat/completions", [&] (const httplib::Request& req, httplib::Response& res)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const std::lock_guard<std::mutex> guard (lock);
        prompts.push_back (juce::JSON::parse (juce::String::fromUTF8 (req.body.c_str()))["messages"][0]["content"].toString().toStdString());
        res.set_content (answer, "application/json");
    });
    const auto answerWith = [&] (const juce::String& content)
    {
        auto* message = new juce::DynamicObject();
        message->setProperty ("content", content);
        auto* choice = new juce::DynamicObject();
        choice->setProperty ("message", juce::var (message));
        auto* root = new juce::DynamicObject();
        root->setProperty ("choices", juce::Array<juce::var> { juce::var (choice) });
        const std::lock_guard<std::mutex> guard (lock);
        answer = juce::JSON::toString (juce::var (root)).toStdString();
    };

    AutomixRig rig;
    AIService::setProvider (AIProvider::openai);
    ASSERT_TRUE (AIService::setApiKey (AIProvider::openai, "sk-automix"));
    auto& library = rig.access().library;
    const auto status = [&library] { return testAccess (library).queueHeaderLabel.getText(); };
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("smart automix ai");
    ASSERT_TRUE (folder.createDirectory());

    // Three tracks by the playing artist in its folder rank first; 31 others follow.
    const auto reference = silentTrack (folder, "Nova - Reference", 70.0);
    library.addTrackFromFile (reference, "House", folder);
    for (auto* name : { "Nova - A1", "Nova - A2", "Nova - A3" })
        library.addTrackFromFile (silentTrack (folder, name, 70.0), "House", folder);
    for (int i = 1; i <= 31; ++i)
        library.addTrackFromFile (silentTrack (folder, "Kai - T" + juce::String (i).paddedLeft ('0', 2), 61.0), "Techno", folder);
    rig.main->deckView (0).loadFile (reference);
    rig.settleLoads();

    // The AI picks one track beyond the best thirty (still a candidate), one of the
    // best and one that is not in the library.
    answerWith (R"({"recommendations": [{"title": "T31", "artist": "Kai"}, {"title": "A2", "artist": "Nova"}, {"title": "Elsewhere", "artist": "Nobody"}]})");
    rig.main->startSmartAutomix();
    EXPECT_TRUE (rig.access().smartAutomixPending);
    EXPECT_TRUE (testAccess (library).smartAutomixBusy);
    EXPECT_FALSE (rig.access().automixActive) << "waits for the AI";
    rig.main->startSmartAutomix(); // ignored while pending
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.access().smartAutomixPending; }, 30000));
    EXPECT_FALSE (testAccess (library).smartAutomixBusy);

    ASSERT_EQ (prompts.size(), 1u) << "one request, the second press did nothing";
    const auto prompt = juce::String::fromUTF8 (prompts[0].c_str());
    EXPECT_TRUE (prompt.contains ("[1] \"A1\" - Nova {Carpeta: House}\n[2] \"A2\" - Nova {Carpeta: House}\n")) << prompt;
    EXPECT_TRUE (prompt.contains ("[30] \"T27\" - Kai {Carpeta: Techno}\n\n"));
    EXPECT_FALSE (prompt.contains ("[31]"));
    EXPECT_FALSE (prompt.contains ("Reference\" -")) << "the playing track is not offered";
    EXPECT_TRUE (prompt.contains ("- Artista: \"Nova\""));

    using Titles = std::vector<juce::String>;
    EXPECT_TRUE (rig.access().automixActive);
    EXPECT_EQ (titlesOf (rig.access().automixQueue), (Titles { "T31", "A2", "A1", "A3", "T01", "T02", "T03", "T04", "T05", "T06" }));
    EXPECT_EQ (status(), "Smart AutoMix: 10 tracks selected");

    // An answer that names nothing local: the local ten.
    rig.main->stopAutomix();
    answerWith (R"({"recommendations": [{"title": "Elsewhere", "artist": "Nobody"}]})");
    rig.main->startSmartAutomix();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.access().smartAutomixPending; }, 30000));
    EXPECT_EQ (titlesOf (rig.access().automixQueue), (Titles { "A1", "A2", "A3", "T01", "T02", "T03", "T04", "T05", "T06", "T07" }));
    EXPECT_EQ (status(), "Local AutoMix: Selected by affinity, tempo & key (10 tracks)");
    EXPECT_TRUE (AIService::waitUntilIdle (30000));
    folder.deleteRecursively();
}

TEST (MainComponentSmartAutomix, FilesThatNoReaderOpensAreNoCandidates)
{
    AutomixRig rig;
    auto& library = rig.access().library;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("smart automix unreadable");
    ASSERT_TRUE (folder.createDirectory());

    const auto reference = silentTrack (folder, "Nova - Reference", 70.0);
    rig.main->deckView (0).loadFile (reference);
    rig.settleLoads();
    library.addTrackFromFile (reference, "House", folder);

    // Same artist and folder as the playing track, so each would rank first
    // if it were kept.
    const auto dangling = folder.getChildFile ("Nova - Dangling.mp3");
    ASSERT_EQ (::symlink (folder.getChildFile ("gone.mp3").getFullPathName().toRawUTF8(),
                          dangling.getFullPathName().toRawUTF8()), 0);
    const auto empty = folder.getChildFile ("Nova - Empty.mp3");
    ASSERT_TRUE (empty.create());
    const auto noise = folder.getChildFile ("Nova - Noise.m4a");
    juce::MemoryBlock bytes (200000);
    juce::Random random (33);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);
    ASSERT_TRUE (noise.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto vanished = silentTrack (folder, "Nova - Vanished", 70.0);   // length known, then the file goes

    for (const auto& file : { dangling, empty, noise, vanished })
        library.addTrackFromFile (file, "House", folder);
    ASSERT_TRUE (vanished.deleteFile());
    library.addTrackFromFile (silentTrack (folder, "Kai - Good", 70.0), "Techno", folder);
    // The library itself never lists the link to nothing; the empty, the
    // noisy and the vanished file are listed.
    ASSERT_GE (library.getAllLocalTracks().size(), 5u) << "the library lists the unreadable files";

    rig.main->startSmartAutomix();
    EXPECT_TRUE (rig.access().automixActive);
    EXPECT_EQ (titlesOf (rig.access().automixQueue), std::vector<juce::String> { "Good" });
    for (const auto& t : rig.access().automixQueue)
        EXPECT_TRUE (t.file.existsAsFile()) << t.file.getFullPathName();
}
