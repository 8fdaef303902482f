/*
 * Tests the ThumbnailCache singleton against loopback HTTP servers. ThumbnailHost answers every
 * GET with a body, status, content type and delay that the test sets under its lock, and Callbacks
 * records which ids the cache reports and whether each report ran on the message thread. A test
 * calls getThumbnail, which returns an invalid image until the cache has the picture, pumps the
 * message loop until a callback arrives, then checks hit counts, requested paths, memory entries
 * and disk files. getInstance returns one cache for the whole run, so ids and addresses differ
 * between tests; reusing one would find an earlier test's entry. Later tests build PNG, JPEG and
 * GIF files that claim huge sizes, plus endless and trickling answers, and check that the cache
 * refuses them without decoding or keeping them.
 */
#include "online/ThumbnailCache.h"
#include "online/ThumbnailCacheTestAccess.h"

#include "common/YouTubeVideoId.h"
#include "platform/ProcessMemory.h"

#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/PacedBody.h"
#include "support/ShortTimeLimits.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

namespace
{
    // Encodes a fill of colour crossed by a contrasting diagonal as JPEG; at the default 320x180
    // the tests expect the cache to hand back 160x90.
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

    // Samples a quarter of the way across and three quarters of the way down, away from the
    // diagonal jpegOf draws: in a 160x90 image that is pixel (40, 67), while the line crosses x =
    // 40 at y = 22.5, so the fill colour is what gets read.
    juce::Colour centreColour (const juce::Image& image)
    {
        return image.getPixelAt (image.getWidth() / 4, image.getHeight() * 3 / 4);
    }

    // Each channel may differ by up to 23, because JPEG compression shifts colours slightly.
    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24
               && std::abs (a.getBlue() - b.getBlue()) < 24;
    }

    // A loopback server that the cache's endpoint table is pointed at. The handler runs on a
    // server thread, so tests change status, body, contentType and delayMs under lock; hits is
    // atomic so that it can be read without the lock.
    struct ThumbnailHost
    {
        LoopbackServer server;
        std::mutex lock;
        // Empty until serve is called, so a request made before then gets status 200 with no
        // bytes.
        std::string body = "";
        std::string contentType = "image/jpeg";
        int status = 200;
        int delayMs = 0;
        std::vector<std::string> paths;
        std::atomic<int> hits { 0 };

        ThumbnailHost()
        {
            // The thumbnails endpoint maps to /img, so the paths the cache builds from ids arrive
            // as /img/vi/<id>/...; youtubeWeb maps to the root.
            server.pointEndpointsHere ({ { "thumbnails", "/img" }, { "youtubeWeb", "" } });
            server.server().Get (R"(/.*)", [this] (const httplib::Request& req, httplib::Response& res)
                                 {
                                     // The delay is copied under the lock and the sleep runs
                                     // outside it, so a slow answer does not block the test from
                                     // changing fields, or other requests from being recorded.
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

    // Collects the ids the cache reports. make returns a callback that captures this, so the
    // Callbacks object must outlive every lookup that still holds one.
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

    // Names of every file and folder directly inside, sorted case-sensitively, so that two
    // listings can be compared as joined strings.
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
    // The first look-up finds nothing in memory or on disk and starts a download; until the
    // download lands, the answer is an invalid image.
    EXPECT_FALSE (cache.getThumbnail (id, "", first.make()).isValid());
    // Already on its way: the second caller (a deck asking while the list's
    // request runs) is told of the same download, which is made once.
    EXPECT_FALSE (cache.getThumbnail (id, "", second.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! first.ids.empty(); }, 10000));
    // The extra time lets a second callback or a second request appear before the counts are
    // checked.
    runMessageLoopFor (200);

    ASSERT_EQ (first.ids.size(), 1u);
    EXPECT_EQ (first.ids[0], id);
    EXPECT_TRUE (first.allOnMessageThread);
    ASSERT_EQ (second.ids.size(), 1u);
    EXPECT_EQ (second.ids[0], id);
    EXPECT_TRUE (second.allOnMessageThread);
    // One hit despite two look-ups: the second joined the download that was already running.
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
    // The stored file is as long as a fresh encoding of the same red image, which the test takes
    // as the downloaded bytes being kept as they came.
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
    // Written straight to the cache's file for the id, as if an earlier run had downloaded it.
    ASSERT_TRUE (cache.getDiskFile (onDisk).replaceWithData (green.getData(), green.getSize()));
    Callbacks calls;
    // Read and decoded on a worker, never on the message thread: the first
    // look-up answers with nothing and the image follows.
    EXPECT_FALSE (cache.getThumbnail (onDisk, "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 10000));
    EXPECT_EQ (calls.ids, std::vector<juce::String> { onDisk });
    EXPECT_TRUE (calls.allOnMessageThread);
    const auto image = cache.getThumbnail (onDisk, "", {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 160);
    EXPECT_TRUE (near (centreColour (image), juce::Colours::green));
    EXPECT_EQ (host.hits.load(), 0);
    calls.ids.clear();

    // Exactly 200 bytes does not count as a copy: fetched again.
    const juce::String tiny ("tinyCOPY001");
    // The first 200 bytes of the green JPEG: exactly at the line, so the cache does not take it as
    // a copy.
    juce::MemoryBlock twoHundred (green.getData(), 200);
    ASSERT_TRUE (cache.getDiskFile (tiny).replaceWithData (twoHundred.getData(), twoHundred.getSize()));
    EXPECT_FALSE (cache.getThumbnail (tiny, "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 10000));
    EXPECT_EQ (calls.ids, std::vector<juce::String> { tiny });
    // Now the host is asked, and the blue image it serves is what the cache answers with next.
    EXPECT_EQ (host.hits.load(), 1);
    const auto fetched = cache.getThumbnail (tiny, "", {});
    ASSERT_TRUE (fetched.isValid());
    EXPECT_TRUE (near (centreColour (fetched), juce::Colours::blue));
}

struct BrokenDownload { const char* name; int status; std::string body; };
void PrintTo (const BrokenDownload& c, std::ostream* os) { *os << c.name; }

class ThumbnailBrokenDownloads : public ::testing::TestWithParam<BrokenDownload> {};

TEST_P (ThumbnailBrokenDownloads, NeverReplaceTheCopyOnDiskAndWaitBeforeAskingAgain)
{
    // Makes the back-off after a first failure 1000 ms while this object lives, so the timings
    // below are in whole seconds.
    ThumbnailCacheTestAccess::ScopedRetryDelay retryDelay (1000);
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
    // A 1x1 PNG stays under 200 bytes, so the cache does not count it as a copy and starts a
    // download.
    ASSERT_LE (png.getDataSize(), 200u);
    // Padded and then cut to eleven characters: "errorpage" gives "keeperrorpa" and "empty" gives
    // "keepempty00"; the next line checks that the result is an id the cache accepts.
    const auto id = (juce::String ("keep") + GetParam().name + "0000000").substring (0, 11);
    ASSERT_TRUE (YouTubeVideoId::isValid (id));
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
    // The small copy is byte-for-byte what was written, so the failed download did not replace it.
    EXPECT_EQ (now, png.getMemoryBlock());
    EXPECT_TRUE (noTemporaryFiles (cache.getFolder()));
    EXPECT_FALSE (ThumbnailCacheTestAccess::inMemory (id.toStdString()));

    // The failure is remembered for its back-off: the look-ups of every
    // repaint in between ask nothing; after it the next look-up tries again.
    Callbacks again;
    // Twenty look-ups 10 ms apart take about 200 ms, well inside the 1000 ms back-off; during that
    // time no request is made and no callback is called at all.
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_FALSE (cache.getThumbnail (id, "", again.make()).isValid());
        runMessageLoopFor (10);
    }
    EXPECT_TRUE (again.ids.empty());
    EXPECT_EQ (host.hits.load(), 1);
    // 1100 ms is past the 1000 ms back-off, so the next look-up requests again and fails again.
    runMessageLoopFor (1100);
    EXPECT_FALSE (cache.getThumbnail (id, "", again.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! again.ids.empty(); }, 10000));
    EXPECT_EQ (host.hits.load(), 2);

    // A second failure waits twice as long.
    Callbacks third;
    // After the second failure the wait is 2000 ms, so about 1200 ms in (this 1100 plus the 100
    // below) a look-up still asks nothing.
    runMessageLoopFor (1100);
    EXPECT_FALSE (cache.getThumbnail (id, "", third.make()).isValid());
    runMessageLoopFor (100);
    EXPECT_TRUE (third.ids.empty());
    EXPECT_EQ (host.hits.load(), 2);
    // About 2200 ms have now passed, beyond the 2000 ms wait, so this look-up requests a third
    // time.
    runMessageLoopFor (1000);
    EXPECT_FALSE (cache.getThumbnail (id, "", third.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! third.ids.empty(); }, 10000));
    EXPECT_EQ (host.hits.load(), 3);
}

// Four ways a download fails: an HTML page larger than the 200-byte line, a 404, the first 40
// bytes of a real JPEG, and an empty body. The last argument names each test after its case.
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
    // Waits for the cache's background work to finish, so that a late second callback would still
    // be counted below.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (calls.ids.size(), 1u);
    EXPECT_FALSE (cache.getDiskFile ("noHOST00001").exists());
}

TEST (ThumbnailCache, InvalidIdsAreRefusedBeforeAnythingHappens)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::red));
    auto& cache = ThumbnailCache::getInstance();
    // Listed first, so that any file a refused look-up creates shows up in the comparison at the
    // end.
    const auto filesBefore = filesIn (cache.getFolder());

    // A file a crafted id would reach if it were used as a path.
    const auto outside = cache.getFolder().getParentDirectory().getChildFile ("abcdefghi.jpg");

    Callbacks calls;
    // Five eleven-character ids that hold a dot, slash, backslash, quote or space, plus "..", and
    // all-letter ids of twelve and ten characters.
    for (const char* id : { "../abcdefgh", "..", "abc/def/ghi", "abc\"defghij", "abcdefghijkl", "abcdefghij", "abc def ghi",
                            "..\\..\\abcde" })
    {
        EXPECT_FALSE (cache.getThumbnail (id, "", calls.make()).isValid()) << id;
        // Even with an address on the thumbnail host, a non-empty invalid id is refused rather
        // than falling back to the address.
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
    // Each case gives an id, an offered address and the path the host should see. A webp or png
    // address, or a jpg on another host, gives way to the id's own mqdefault.jpg; a jpg under the
    // thumbnail host is fetched as offered.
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
        ASSERT_EQ (host.hits.load(), hitsBefore + 1) << c.id;
        std::lock_guard<std::mutex> l (host.lock);
        ASSERT_FALSE (host.paths.empty());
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
    // This first entry is not a result, so waiting for two entries proves a callback came, and
    // ids[1] is what it reported.
    calls.ids.push_back ("sentinel");
    EXPECT_FALSE (cache.getThumbnail ("", url, calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls.ids.size() == 2; }, 10000));
    EXPECT_TRUE (calls.ids[1].isEmpty());
    ASSERT_EQ (host.hits.load(), 1);
    EXPECT_EQ (host.paths.back(), "/art/cover-1.jpg");
    EXPECT_TRUE (cache.getThumbnail ("", url, {}).isValid());
    EXPECT_TRUE (cache.getDiskFile (url).existsAsFile());
    EXPECT_FALSE (cache.getThumbnail ("", "", calls.make()).isValid());
    EXPECT_EQ (host.hits.load(), 1);
}

TEST (ThumbnailCache, TheFourHundredAndFirstImageEvictsTheFirstStored)
{
    juce::Image image (juce::Image::RGB, 160, 90, true);
    // store puts images straight into memory without network or disk; 400 entries fill it.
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
        host.delayMs = 3000;
    }
    auto& cache = ThumbnailCache::getInstance();
    Callbacks calls;

    // The look-ups return long before the server answers, however busy the machine.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (cache.getThumbnail ("slowHOST001", "", calls.make()).isValid());
    EXPECT_FALSE (cache.getThumbnail ("slowHOST001", "", calls.make()).isValid());
    // Both look-ups, the second joining the first's download, return in far less than the 3000 ms
    // the server takes.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1500.0);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 30000));
    // The callback cannot come before the server's answer; 100 ms of slack covers timer
    // granularity.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 2900.0);
    EXPECT_TRUE (cache.getThumbnail ("slowHOST001", "", {}).isValid());
}

namespace
{
    // Bitwise CRC-32, the kind PNG chunks carry. The register is inverted before and after the
    // loop, and 0u - (crc & 1u) is all ones when the low bit is set, so the polynomial is XORed in
    // only then. Passing an earlier result as crc continues a running checksum.
    juce::uint32 crc32Of (const juce::uint8* data, size_t size, juce::uint32 crc = 0)
    {
        crc = ~crc;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    void appendBigEndian (juce::MemoryOutputStream& out, juce::uint32 v)
    {
        const juce::uint8 b[] = { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v };
        out.write (b, 4);
    }

    // Builds a PNG chunk: the data's length, then type and data, then the CRC of type and data
    // together; type must be four characters.
    void appendChunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& data)
    {
        appendBigEndian (out, (juce::uint32) data.getSize());
        juce::MemoryBlock typed (type, 4);
        typed.append (data.getData(), data.getSize());
        out.write (typed.getData(), typed.getSize());
        appendBigEndian (out, crc32Of (static_cast<const juce::uint8*> (typed.getData()), typed.getSize()));
    }

    // A real PNG of side x side one-bit grey pixels, all black: about 110 kB
    // that a decoder turns into gigabytes.
    const juce::MemoryBlock& pngBomb (int side = 30000)
    {
        // Built once, on the first call and with that call's side; every later call returns the
        // same block, whatever side it passes.
        static const juce::MemoryBlock bytes = [side]
        {
            juce::MemoryOutputStream out;
            const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
            out.write (signature, 8);

            juce::MemoryOutputStream header;
            appendBigEndian (header, (juce::uint32) side);
            appendBigEndian (header, (juce::uint32) side);
            const juce::uint8 rest[] = { 1, 0, 0, 0, 0 };   // 1 bit, grey, deflate, no filter choice, no interlace
            header.write (rest, 5);
            appendChunk (out, "IHDR", header.getMemoryBlock());

            juce::MemoryOutputStream compressed;
            {
                // Scoped so that the compressor finishes and flushes into compressed before the
                // IDAT chunk reads it.
                juce::GZIPCompressorOutputStream zip (compressed, 9);
                // Each row is a filter byte plus one bit per pixel, rounded up to whole bytes: for
                // 30000 pixels that is 1 + 3750 = 3751 bytes, and about 112 MB of zeros for all
                // rows.
                const size_t rowBytes = 1 + (size_t) (side + 7) / 8;
                // A zero buffer of 256 rows, about 960 kB, is written again and again instead of
                // holding every row; zero filter bytes and zero pixels give unfiltered black rows.
                std::vector<char> rows (rowBytes * 256, 0);
                // 30000 rows make 117 full batches and a last batch of 48.
                for (int row = 0; row < side; row += 256)
                    zip.write (rows.data(), rowBytes * (size_t) juce::jmin (256, side - row));
            }
            appendChunk (out, "IDAT", compressed.getMemoryBlock());
            appendChunk (out, "IEND", {});
            return out.getMemoryBlock();
        }();
        return bytes;
    }

    // A small real JPEG whose frame header is changed to claim side x side:
    // a decoder fills what the data does not cover.
    juce::MemoryBlock jpegBomb (int side = 30000)
    {
        // 16x16 keeps the real image small, so almost everything the frame claims has no data
        // behind it.
        auto bytes = jpegOf (juce::Colours::grey, 16, 16);
        auto* p = static_cast<juce::uint8*> (bytes.getData());
        for (size_t i = 2; i + 9 < bytes.getSize(); ++i)
        {
            // The first baseline frame marker after the start-of-image bytes. Its height and width
            // are the big-endian pairs at offsets 5-6 and 7-8, and both are set to side. If no
            // marker is found, the JPEG is returned unchanged.
            if (p[i] == 0xff && p[i + 1] == 0xc0)
            {
                p[i + 5] = p[i + 7] = (juce::uint8) (side >> 8);
                p[i + 6] = p[i + 8] = (juce::uint8) (side & 0xff);
                break;
            }
        }
        return bytes;
    }

    // A GIF whose screen claims side x side, with one pixel of image.
    juce::MemoryBlock gifBomb (int side = 30000)
    {
        // Width and height both become side, low byte first as GIF stores them; side must fit in
        // 16 bits.
        const juce::uint8 lo = (juce::uint8) (side & 0xff), hi = (juce::uint8) (side >> 8);
        const juce::uint8 bytes[] = { 'G', 'I', 'F', '8', '9', 'a', lo, hi, lo, hi, 0x80, 0, 0,
                                      0, 0, 0, 255, 255, 255,
                                      ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,
                                      2, 2, 0x44, 0x01, 0, ';' };
        return juce::MemoryBlock (bytes, sizeof (bytes));
    }

    juce::int64 residentMegabytes()
    {
        // If the platform gives no figure this is 0, and the growth checks then compare 0 with 0.
        return ProcessMemory::residentBytes().value_or (0) / (1024 * 1024);
    }
}

TEST (ThumbnailImageChecks, TheBombsOfTheseTestsClaimWhatTheySay)
{
    const auto& png = pngBomb();
    EXPECT_LT (png.getSize(), 400u * 1024u);
    // Each bomb must be recognised as an image format, so that a later refusal comes from the
    // cache's checks and not from unreadable bytes.
    for (const auto& bytes : { png, jpegBomb(), gifBomb() })
    {
        juce::MemoryInputStream in (bytes, false);
        const auto* format = juce::ImageFileFormat::findImageFormatForStream (in);
        EXPECT_NE (format, nullptr);
    }
}

struct ImageBomb { const char* name; std::function<juce::MemoryBlock()> bytes; };
void PrintTo (const ImageBomb& c, std::ostream* os) { *os << c.name; }

class ThumbnailImageBombs : public ::testing::TestWithParam<ImageBomb> {};

TEST_P (ThumbnailImageBombs, AreRefusedBeforeDecodingAndNeverStored)
{
    ThumbnailHost host;
    host.serve (GetParam().bytes());
    auto& cache = ThumbnailCache::getInstance();
    // For example, png gives the id "bombpng0000".
    const auto id = (juce::String ("bomb") + GetParam().name + "0000000").substring (0, 11);
    const auto before = residentMegabytes();

    Callbacks calls;
    EXPECT_FALSE (cache.getThumbnail (id, "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 20000));
    runMessageLoopFor (100);

    EXPECT_EQ (host.hits.load(), 1);
    EXPECT_FALSE (ThumbnailCacheTestAccess::inMemory (id.toStdString()));
    EXPECT_FALSE (cache.getThumbnail (id, "", {}).isValid());
    EXPECT_FALSE (cache.getDiskFile (id).exists()) << "a refused image is not kept";
    EXPECT_TRUE (noTemporaryFiles (cache.getFolder()));
    // Under 100 MB of growth, far below what decoding the claimed size would need.
    EXPECT_LT (residentMegabytes() - before, 100) << "resident memory grew";
}

INSTANTIATE_TEST_SUITE_P (Formats, ThumbnailImageBombs, ::testing::Values (
    ImageBomb { "png", [] { return pngBomb(); } },
    ImageBomb { "jpeg", [] { return jpegBomb(); } },
    ImageBomb { "gif", [] { return gifBomb(); } },
    // Just above what a thumbnail may claim, and a body above the size bound
    // that starts as a good small image.
    ImageBomb { "wide", [] { return jpegBomb (ThumbnailCache::maxImageSide + 1); } },
    ImageBomb { "long", []
    {
        // A decodable start followed by maxDownloadBytes zeros: the whole body is larger than the
        // bound by the JPEG's length, while its first part alone is a valid image.
        auto bytes = jpegOf (juce::Colours::red);
        bytes.append (std::string ((size_t) ThumbnailCache::maxDownloadBytes, '\0').data(), (size_t) ThumbnailCache::maxDownloadBytes);
        return bytes;
    } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ThumbnailCache, AnEndlessAnswerIsCutAtTheBound)
{
    // Declared before the server: its threads use them until it stops.
    std::atomic<juce::int64> sent { 0 };
    std::atomic<bool> ended { false };
    const auto start = jpegOf (juce::Colours::red);
    LoopbackServer server;
    server.pointEndpointsHere ({ { "thumbnails", "/img" } });
    server.server().Get (R"(/.*)", [&] (const httplib::Request&, httplib::Response& res)
    {
        // Chunked, so the cache gets no total length up front and has to stop reading by itself.
        res.set_chunked_content_provider ("image/jpeg", [&] (size_t offset, httplib::DataSink& sink)
        {
            // A good image first, then zeros for ever.
            std::string chunk (65536, '\0');
            // offset is 0 only on the first call, which sends the whole JPEG instead of zeros.
            if (offset == 0)
                chunk.assign (static_cast<const char*> (start.getData()), start.getSize());
            // A failed write means the client closed the connection; returning false ends the
            // stream.
            if (! sink.write (chunk.data(), chunk.size()))
                return false;
            sent += (juce::int64) chunk.size();
            return sent.load() < 512LL * 1024 * 1024;
        }, [&] (bool) { ended = true; });
    });

    auto& cache = ThumbnailCache::getInstance();
    Callbacks calls;
    EXPECT_FALSE (cache.getThumbnail ("endlessIMG1", "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 20000));
    EXPECT_FALSE (ThumbnailCacheTestAccess::inMemory ("endlessIMG1"));
    EXPECT_FALSE (cache.getDiskFile ("endlessIMG1").exists());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ended.load(); }, 10000)) << "the answer is still being read";
    // The server wrote no more than the cap and what the two sockets'
    // buffers took beyond it (a few megabytes on loopback, more when the
    // kernel has grown them), far from the 512 MB it offered.
    EXPECT_LT (sent.load(), ThumbnailCache::maxDownloadBytes + 16 * 1024 * 1024);
}

TEST (ThumbnailCache, ABombOnDiskIsNeitherDecodedOnTheMessageThreadNorKept)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::blue));
    auto& cache = ThumbnailCache::getInstance();

    // Left by an earlier version: well over the size that counts as a copy.
    const juce::String id ("bombONDISK1");
    auto bomb = jpegBomb();
    // Padding, so that the file's size alone does not rule it out as a copy.
    bomb.append (std::string (400, '\0').data(), 400);
    ASSERT_TRUE (cache.getDiskFile (id).replaceWithData (bomb.getData(), bomb.getSize()));
    const auto before = residentMegabytes();

    Callbacks calls;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (cache.getThumbnail (id, "", calls.make()).isValid());
    // The look-up returns within a second, because reading and checking the copy happen on the
    // worker.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);

    // The copy is refused and removed on the worker, and a download takes
    // its place.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 20000));
    EXPECT_EQ (host.hits.load(), 1);
    const auto image = cache.getThumbnail (id, "", {});
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (near (centreColour (image), juce::Colours::blue));
    // The bad copy is replaced on disk by the downloaded blue bytes.
    EXPECT_EQ (cache.getDiskFile (id).getSize(), (juce::int64) jpegOf (juce::Colours::blue).getSize());
    EXPECT_LT (residentMegabytes() - before, 100) << "resident memory grew";
}

TEST (ThumbnailCache, AServerThatTricklesIsDroppedAtTheDeadline)
{
    // The real deadline is a few seconds; this test shortens it to 2 s (the
    // same cap shortens every deadline, and creates none where there is none).
    EXPECT_LE (ThumbnailCache::downloadDeadlineMs, 20000);
    // Caps the cache's deadlines at 2000 ms while limits lives.
    const ShortTimeLimits limits (2000, 0);
    LoopbackServer server;
    server.pointEndpointsHere ({ { "thumbnails", "/img" } });
    // The cut at the deadline is seen only if the body needs more than 2 s, that is, more than 400
    // bytes at 200 B/s.
    const auto image = jpegOf (juce::Colours::green);
    // 20 bytes every 100 ms: 200 B/s, a trickle that never stops for long.
    const PacedBody trickle (std::string (static_cast<const char*> (image.getData()), image.getSize()), 20, 100);
    std::atomic<int> hits { 0 };
    server.server().Get (R"(/.*)", [&] (const httplib::Request&, httplib::Response& res) {
        ++hits;
        trickle.serve (res, "image/jpeg");
    });

    auto& cache = ThumbnailCache::getInstance();
    Callbacks calls;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (cache.getThumbnail ("trickleIMG1", "", calls.make()).isValid());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 20000));
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    // 200 ms under the 2000 ms deadline allows for timer slack; the upper bound leaves room for a
    // slow machine.
    EXPECT_GE (took, 1800.0);
    EXPECT_LT (took, 6000.0) << "the worker was held past the deadline";
    EXPECT_EQ (hits.load(), 1);
    EXPECT_FALSE (ThumbnailCacheTestAccess::inMemory ("trickleIMG1"));
    EXPECT_FALSE (cache.getDiskFile ("trickleIMG1").exists());
    EXPECT_TRUE (noTemporaryFiles (cache.getFolder()));
}

TEST (ThumbnailCache, AnAddressOutsideTheTableIsNeverRequested)
{
    ThumbnailHost host;
    host.serve (jpegOf (juce::Colours::purple));
    // Another service of this machine: a loopback port the table does not name.
    LoopbackServer other;
    std::atomic<int> otherHits { 0 };
    other.server().Get (R"(/.*)", [&] (const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        const auto body = jpegOf (juce::Colours::purple);
        res.set_content (static_cast<const char*> (body.getData()), body.getSize(), "image/jpeg");
    });

    auto& cache = ThumbnailCache::getInstance();
    for (const auto& address : { juce::String (other.url()) + "/art/cover.jpg",
                                 "http://localhost:" + juce::String (host.server.port()) + "/img/vi/x/mqdefault.jpg",
                                 "http://127.0.0.2:" + juce::String (host.server.port()) + "/img/vi/x/mqdefault.jpg" })
    {
        Callbacks calls;
        EXPECT_FALSE (cache.getThumbnail ("", address, calls.make()).isValid()) << address;
        // A refused address still gets its callback, unlike an invalid id.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! calls.ids.empty(); }, 10000)) << address;
        EXPECT_FALSE (cache.getThumbnail ("", address, {}).isValid()) << address;
        // Nothing is kept in memory or on disk for a refused address.
        EXPECT_FALSE (cache.getDiskFile (address).exists()) << address;
    }
    EXPECT_EQ (otherHits.load(), 0);
    EXPECT_EQ (host.hits.load(), 0);
}
