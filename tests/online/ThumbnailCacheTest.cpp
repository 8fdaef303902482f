#include "online/ThumbnailCache.h"

#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

// Reaches the cache's private store for the memory-bound test.
struct ThumbnailCacheTestAccess
{
    static void store (const std::string& key, const juce::Image& image)
    {
        ThumbnailCache::getInstance().storeThumbnail (key, juce::String (key), image, {});
    }
    static bool inMemory (const std::string& key)
    {
        auto& cache = ThumbnailCache::getInstance();
        std::lock_guard<std::mutex> lock (cache.mutex);
        return cache.images.count (key) != 0;
    }
    static size_t memoryCount()
    {
        auto& cache = ThumbnailCache::getInstance();
        std::lock_guard<std::mutex> lock (cache.mutex);
        return cache.images.size();
    }
};

namespace
{
    juce::MemoryBlock jpegOf (juce::Colour colour, int width = 320, int height = 180)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (colour);
        g.setColour (colour.contrasting());
        g.drawLine (0, 0, (float) width, (float) height, 5.0f);   // enough detail to be well over 200 bytes
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    juce::Colour centreColour (const juce::Image& image)
    {
        return image.getPixelAt (image.getWidth() / 4, image.getHeight() * 3 / 4);
    }

    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24
               && std::abs (a.getBlue() - b.getBlue()) < 24;
    }

    struct ThumbnailHost
    {
        LoopbackServer server;
        std::mutex lock;
        std::string body = "";
        std::string contentType = "image/jpeg";
        int status = 200;
        int delayMs = 0;
        std::vector<std::string> paths;
        std::atomic<int> hits { 0 };

        ThumbnailHost()
        {
            server.pointEndpointsHere ({ { "thumbnails", "/img" }, { "youtubeWeb", "" } });
            server.server().Get (R"(/.*)", [this] (const httplib::Request& req, httplib::Response& res)
                                 {
                                     int delay;
                                     {
                                         std::lock_guard<std::mutex> l (lock);
                                         paths.push_back (req.path);
                                         delay = delayMs;
                                     }
                                     if (delay > 0)
                                         std::this_thread::sleep_for (std::chrono::milliseconds (delay));
                                     std::lock_guard<std::mutex> l (lock);
                                     ++hits;
                                     res.status = status;
                                     res.set_content (body, contentType);
                                 });
        }

        void serve (const juce::MemoryBlock& bytes)
        {
            std::lock_guard<std::mutex> l (lock);
            body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }
    };

    struct Callbacks
    {
        std::vector<juce::String> ids;
        bool allOnMessageThread = true;

        std::function<void (const juce::String&)> make()
        {
            return [this] (const juce::String& id)
            {
                ids.push_back (id);
                allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            };
        }
    };

    // No download leaves its temporary file behind.
    bool noTemporaryFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty();
    }

    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
}

TEST (ThumbnailCache, DownloadsOnceThenAnswersFromMemoryAndDisk)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::red));
    auto& cache = ThumbnailCache::getInstance();
    Callbacks first, second;

    const juce::String id ("abcDEF12345");
    EXPECT_FALSE (cache.getThumbnail (id, "", first.make()).isValid());
    EXPECT_FALSE (cache.getThumbnail (id, "", second.make()).isValid());   // already on its way
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! first.ids.empty(); }, 10000));
    runMessageLoopFor (200);

    ASSERT_EQ (first.ids.size(), 1u);
    EXPECT_EQ (first.ids[0], id);
    EXPECT_TRUE (first.allOnMessageThread);
    EXPECT_TRUE (second.ids.empty());
    EXPECT_EQ (host.hits.load(), 1);
    ASSERT_EQ (host.paths.size(), 1u);
    EXPECT_EQ (host.paths[0], "/img/vi/abcDEF12345/mqdefault.jpg");

    const auto image = cache.getThumbnail (id, "", {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 160);
    EXPECT_EQ (image.getHeight(), 90);
    EXPECT_TRUE (near (centreColour (image), juce::Colours::red));

    // On disk under its id, nothing left over from the download.
    EXPECT_TRUE (filesIn (cache.getFolder()).contains ("abcDEF12345.jpg"));
    EXPECT_TRUE (noTemporaryFiles (cache.getFolder()));
    EXPECT_EQ (cache.getDiskFile (id).getSize(), (juce::int64) jpegOf (juce::Colours::red).getSize());
    EXPECT_EQ (host.hits.load(), 1);
}

TEST (ThumbnailCache, ADiskCopyIsUsedWithoutDownloadingUnlessItIsTooSmall)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::blue));
    auto& cache = ThumbnailCache::getInstance();

    const juce::String onDisk ("diskCOPY001");
    const auto green = jpegOf (juce::Colours::green);
    ASSERT_GT (green.getSize(), 201u);
    ASSERT_TRUE (cache.getDiskFile (onDisk).replaceWithData (green.getData(), green.getSize()));
    Callbacks calls;
    const auto image = cache.getThumbnail (onDisk, "", calls.make());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 160);
    EXPECT_TRUE (near (centreColour (image), juce::Colours::green));

    // Exactly 200 bytes does not count as a copy: fetched again.
    const juce::String tiny ("tinyCOPY001");
    juce::MemoryBlock twoHundred (green.getData(), 200);
    ASSERT_TRUE (cache.getDiskFile (tiny).replaceWithData (twoHundred.getData(), twoHundred.getSize()));
    EXPECT_FALSE (cache.getThumbnail (tiny, "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 10000));
    EXPECT_EQ (calls.ids, std::vector<juce::String> { tiny });
    EXPECT_EQ (host.hits.load(), 1);
    const auto fetched = cache.getThumbnail (tiny, "", {});
    ASSERT_TRUE (fetched.isValid());
    EXPECT_TRUE (near (centreColour (fetched), juce::Colours::blue));
}

struct BrokenDownload { const char* name; int status; std::string body; };
void PrintTo (const BrokenDownload& c, std::ostream* os) { *os << c.name; }

class ThumbnailBrokenDownloads : public ::testing::TestWithParam<BrokenDownload> {};

TEST_P (ThumbnailBrokenDownloads, NeverReplaceTheCopyOnDisk)
{
    ThumbnailHost host;
    {
        std::lock_guard<std::mutex> l (host.lock);
        host.status = GetParam().status;
        host.body = GetParam().body;
        host.contentType = "text/html";
    }
    auto& cache = ThumbnailCache::getInstance();

    // A small but real image: below the size that counts, so a look-up
    // downloads, and the download must not cost it.
    juce::Image dot (juce::Image::RGB, 1, 1, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (dot, png);
    ASSERT_LE (png.getDataSize(), 200u);
    const juce::String id ("keepCOPY001");
    const auto disk = cache.getDiskFile (id);
    ASSERT_TRUE (disk.replaceWithData (png.getData(), png.getDataSize()));

    Callbacks calls;
    EXPECT_FALSE (cache.getThumbnail (id, "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 10000));
    runMessageLoopFor (100);

    EXPECT_EQ (calls.ids, std::vector<juce::String> { id });   // told even though it failed
    EXPECT_EQ (host.hits.load(), 1);
    juce::MemoryBlock now;
    ASSERT_TRUE (disk.loadFileAsData (now));
    EXPECT_EQ (now, png.getMemoryBlock());
    EXPECT_TRUE (noTemporaryFiles (cache.getFolder()));
    EXPECT_FALSE (ThumbnailCacheTestAccess::inMemory (id.toStdString()));

    // Nothing is remembered: the next look-up tries again.
    Callbacks again;
    EXPECT_FALSE (cache.getThumbnail (id, "", again.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! again.ids.empty(); }, 10000));
    EXPECT_EQ (host.hits.load(), 2);
}

INSTANTIATE_TEST_SUITE_P (Answers, ThumbnailBrokenDownloads, ::testing::Values (
    BrokenDownload { "errorpage", 200, "<html><body>" + std::string (4000, 'x') + "</body></html>" },
    BrokenDownload { "notfound", 404, "<html>Not Found</html>" },
    BrokenDownload { "halfjpeg", 200, [] { auto j = jpegOf (juce::Colours::red); return std::string (static_cast<const char*> (j.getData()), 40); }() },
    BrokenDownload { "empty", 200, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ThumbnailCache, AnUnreachableHostStillCallsBackOnce)
{
    // No server: the test kit's table leads to the discard port.
    auto& cache = ThumbnailCache::getInstance();
    Callbacks calls;
    EXPECT_FALSE (cache.getThumbnail ("noHOST00001", "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 15000));
    runMessageLoopFor (100);
    EXPECT_EQ (calls.ids.size(), 1u);
    EXPECT_FALSE (cache.getDiskFile ("noHOST00001").exists());
}

TEST (ThumbnailCache, InvalidIdsAreRefusedBeforeAnythingHappens)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::red));
    auto& cache = ThumbnailCache::getInstance();
    const auto filesBefore = filesIn (cache.getFolder());

    // A file a crafted id would reach if it were used as a path.
    const auto outside = cache.getFolder().getParentDirectory().getChildFile ("abcdefghi.jpg");

    Callbacks calls;
    for (const char* id : { "../abcdefgh", "..", "abc/def/ghi", "abc\"defghij", "abcdefghijkl", "abcdefghij", "abc def ghi",
                            "..\\..\\abcde" })
    {
        EXPECT_FALSE (cache.getThumbnail (id, "", calls.make()).isValid()) << id;
        EXPECT_FALSE (cache.getThumbnail (id, juce::String (host.server.url()) + "/img/vi/x/mqdefault.jpg", calls.make()).isValid()) << id;
    }
    runMessageLoopFor (500);
    EXPECT_TRUE (calls.ids.empty());
    EXPECT_EQ (host.hits.load(), 0);
    EXPECT_EQ (filesIn (cache.getFolder()).joinIntoString ("|"), filesBefore.joinIntoString ("|"));
    EXPECT_FALSE (outside.exists());
}

TEST (ThumbnailCache, TheAddressComesFromTheIdUnlessAJpegOnTheThumbnailHostIsGiven)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::yellow));
    auto& cache = ThumbnailCache::getInstance();
    const auto base = juce::String (host.server.url());

    struct Case { const char* id; juce::String url; const char* path; };
    const Case cases[] = {
        { "webpFORM001", base + "/img/vi_webp/webpFORM001/mqdefault.webp", "/img/vi/webpFORM001/mqdefault.jpg" },
        { "pngFORM0001", base + "/img/vi/pngFORM0001/mq.png", "/img/vi/pngFORM0001/mqdefault.jpg" },
        { "givenJPG001", base + "/img/vi/givenJPG001/hqdefault.jpg", "/img/vi/givenJPG001/hqdefault.jpg" },
        // A ".jpg" elsewhere than the thumbnail host (here: another loopback host) is not fetched.
        { "otherHOST01", "http://127.0.0.2:" + juce::String (host.server.port()) + "/x.jpg", "/img/vi/otherHOST01/mqdefault.jpg" },
    };

    for (const auto& c : cases)
    {
        Callbacks calls;
        const auto hitsBefore = host.hits.load();
        EXPECT_FALSE (cache.getThumbnail (c.id, c.url, calls.make()).isValid());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 10000)) << c.id;
        EXPECT_EQ (host.hits.load(), hitsBefore + 1) << c.id;
        std::lock_guard<std::mutex> l (host.lock);
        EXPECT_EQ (host.paths.back(), c.path) << c.id;
    }
}

TEST (ThumbnailCache, WithoutAnIdTheAddressIsTheKey)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::cyan));
    auto& cache = ThumbnailCache::getInstance();
    const auto url = juce::String (host.server.url()) + "/art/cover-1.jpg";

    Callbacks calls;
    calls.ids.push_back ("sentinel");
    EXPECT_FALSE (cache.getThumbnail ("", url, calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls.ids.size() == 2; }, 10000));
    EXPECT_TRUE (calls.ids[1].isEmpty());
    EXPECT_EQ (host.paths.back(), "/art/cover-1.jpg");
    EXPECT_TRUE (cache.getThumbnail ("", url, {}).isValid());
    EXPECT_TRUE (cache.getDiskFile (url).existsAsFile());
    EXPECT_FALSE (cache.getThumbnail ("", "", calls.make()).isValid());
    EXPECT_EQ (host.hits.load(), 1);
}

TEST (ThumbnailCache, TheFourHundredAndFirstImageEvictsTheFirstStored)
{
    juce::Image image (juce::Image::RGB, 160, 90, true);
    for (int i = 0; i < 400; ++i)
        ThumbnailCacheTestAccess::store ("k" + std::to_string (i), image);
    EXPECT_EQ (ThumbnailCacheTestAccess::memoryCount(), 400u);

    // A look-up does not refresh an entry.
    EXPECT_TRUE (ThumbnailCache::getInstance().getThumbnail ("", "k0", {}).isValid());
    ThumbnailCacheTestAccess::store ("k400", image);
    EXPECT_EQ (ThumbnailCacheTestAccess::memoryCount(), 400u);
    EXPECT_FALSE (ThumbnailCacheTestAccess::inMemory ("k0"));
    EXPECT_TRUE (ThumbnailCacheTestAccess::inMemory ("k1"));
    EXPECT_TRUE (ThumbnailCacheTestAccess::inMemory ("k400"));
}

TEST (ThumbnailCache, ALookUpNeverWaitsForTheNetwork)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::orange));
    {
        std::lock_guard<std::mutex> l (host.lock);
        host.delayMs = 1500;
    }
    auto& cache = ThumbnailCache::getInstance();
    Callbacks calls;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (cache.getThumbnail ("slowHOST001", "", calls.make()).isValid());
    EXPECT_FALSE (cache.getThumbnail ("slowHOST001", "", calls.make()).isValid());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 15000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 1400.0);
    EXPECT_TRUE (cache.getThumbnail ("slowHOST001", "", {}).isValid());
}
