#include "online/ThumbnailCache.h"

#include "common/BackgroundWork.h"
#include "common/KeptFileWriter.h"
#include "common/YouTubeVideoId.h"
#include "online/CheckedFetch.h"
#include "online/ImageHeader.h"
#include "online/Endpoints.h"
#include "online/YouTubeService.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
    juce::Image scaled (const juce::Image& image)
    {
        if (! image.isValid())
            return {};
        auto small = image.rescaled (ThumbnailCache::thumbnailWidth, ThumbnailCache::thumbnailHeight,
                                     juce::Graphics::mediumResamplingQuality);
        return small.isValid() ? small : image;
    }
}

ThumbnailCache& ThumbnailCache::getInstance()
{
    // Lives until the process ends: a download on its own thread may still
    // finish while static objects are destroyed at exit.
    static auto* cache = new ThumbnailCache();
    return *cache;
}

ThumbnailCache::ThumbnailCache()
    : folder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                  .getChildFile ("Dravik")
                  .getChildFile ("Thumbnails"))
{
    folder.createDirectory();
}

int ThumbnailCache::removeLeftovers()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Dravik").getChildFile ("Thumbnails");
    return LockedFile::removeUnlocked (folder, [] (const juce::String& name) { return name.endsWith (".jpg.tmp"); });
}

juce::File ThumbnailCache::getDiskFile (const juce::String& key) const
{
    return folder.getChildFile (juce::File::createLegalFileName (key) + ".jpg");
}

juce::String ThumbnailCache::downloadAddress (const juce::String& videoId, const juce::String& thumbnailUrl)
{
    if (videoId.isEmpty())
        return thumbnailUrl;

    // With a video id, a given address is used only when it is a ".jpg" on
    // the thumbnail host; anything else (".webp", another host, a dropped
    // description naming some other address) is replaced by the address the
    // id gives.
    const auto builtForm = YouTubeService::getThumbnailUrl (videoId);
    if (thumbnailUrl.isEmpty() || thumbnailUrl.contains (".webp") || ! thumbnailUrl.contains (".jpg"))
        return builtForm;

    const auto host = Endpoints::hostOf (thumbnailUrl);
    if (host.isEmpty() || host != Endpoints::hostOf (builtForm))
        return builtForm;
    return thumbnailUrl;
}

juce::Image ThumbnailCache::getThumbnail (const juce::String& videoId, const juce::String& thumbnailUrl,
                                          std::function<void (const juce::String&)> onReady)
{
    if (videoId.isNotEmpty() && ! YouTubeVideoId::isValid (videoId))
        return {};

    const auto keyText = videoId.isNotEmpty() ? videoId : thumbnailUrl;
    if (keyText.isEmpty())
        return {};
    const auto key = keyText.toStdString();

    {
        std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = images.find (key); found != images.end())
            return found->second;
        if (pendingKeys.count (key) != 0)
        {
            // Another view asked first: this caller hears of the same result.
            if (onReady)
                waiters[key].push_back (std::move (onReady));
            return {};
        }
        if (const auto failed = failures.find (key);
            failed != failures.end() && juce::Time::getMillisecondCounterHiRes() < failed->second.retryAtMs)
            return {};
    }

    const auto diskFile = getDiskFile (keyText);
    const auto address = downloadAddress (videoId, thumbnailUrl);
    if (address.isEmpty() && ! diskFile.existsAsFile())
        return {};

    {
        std::lock_guard<std::mutex> lock (mutex);
        if (! pendingKeys.insert (key).second)
        {
            if (onReady)
                waiters[key].push_back (std::move (onReady));
            return {};
        }
    }
    BackgroundWork::launch ([this, videoId, address, key, diskFile, onReady = std::move (onReady)]() mutable
                          {
                              fetchThumbnail (videoId, address, key, diskFile, std::move (onReady));
                          });
    return {};
}

juce::Image ThumbnailCache::readDiskCopy (const juce::File& diskFile)
{
    const auto size = diskFile.getSize();
    if (! diskFile.existsAsFile() || size <= minDiskCopyBytes)
        return {};

    juce::MemoryBlock bytes;
    if (size > maxDownloadBytes || ! diskFile.loadFileAsData (bytes)
        || ! ImageHeader::fitsWithin (bytes.getData(), bytes.getSize(), maxImageSide))
    {
        // Never written by us (a download is checked before it is kept):
        // it goes, and a download replaces it.
        diskFile.deleteFile();
        return {};
    }
    return scaled (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
}

juce::Image ThumbnailCache::decodeChecked (const juce::MemoryBlock& body)
{
    if (body.getSize() == 0 || (juce::int64) body.getSize() > maxDownloadBytes
        || ! ImageHeader::fitsWithin (body.getData(), body.getSize(), maxImageSide))
        return {};
    return scaled (juce::ImageFileFormat::loadFrom (body.getData(), body.getSize()));
}

void ThumbnailCache::fetchThumbnail (const juce::String& videoId, const juce::String& address, const std::string& key,
                                     const juce::File& diskFile, std::function<void (const juce::String&)> onReady)
{
    auto image = readDiskCopy (diskFile);

    if (! image.isValid() && address.isNotEmpty())
    {
        // The address may come from a server (a search result's thumbnail):
        // the checked path, with no redirect, the body bounded, and the whole
        // answer within the deadline (a server that trickles must not hold
        // this thread).
        auto options = CheckedFetch::smallAnswer (downloadTimeoutMs, downloadDeadlineMs, maxDownloadBytes);
        options.maxHops = 0;
        juce::MemoryBlock body;
        if (CheckedFetch::getToMemory (address, options, body).outcome == CheckedFetch::Outcome::ok)
        {
            image = decodeChecked (body);

            if (image.isValid())
            {
                // The body goes to "<name>.tmp" (held locked while written,
                // so another instance's start leaves it alone) and replaces
                // the disk copy only once written whole; rename() swaps it
                // in at once. When it cannot be written (another instance
                // writes this very thumbnail) the image still reaches
                // memory and the disk copy stays as it was.
                KeptFileWriter partial (diskFile, KeptFileWriter::Contents::ordinary, KeptFileWriter::TempName::dotTmp);
                bool written = false;
                if (partial.isOpen())
                {
                    juce::FileOutputStream out (partial.getTemporaryFile(), 16384);
                    written = out.openedOk() && out.write (body.getData(), body.getSize());
                    out.flush();
                    written = written && out.getStatus().wasOk();
                }
                if (written)
                    partial.commit();
            }
        }
    }

    juce::MessageManager::callAsync ([this, key, videoId, image, onReady = std::move (onReady)]
                                     {
                                         storeThumbnail (key, videoId, image, onReady);
                                     });
}

void ThumbnailCache::storeThumbnail (const std::string& key, const juce::String& videoId, const juce::Image& image,
                                     const std::function<void (const juce::String&)>& onReady)
{
    std::vector<std::function<void (const juce::String&)>> waiting;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (image.isValid())
        {
            images[key] = image;
            insertionOrder.push_back (key);
            trimMemoryCache();
            failures.erase (key);
        }
        else
        {
            auto& failure = failures[key];
            failure.delayMs = failure.delayMs == 0 ? retryDelayMs : juce::jmin (failure.delayMs * 2, longestRetryDelayMs);
            failure.retryAtMs = juce::Time::getMillisecondCounterHiRes() + failure.delayMs;
        }
        pendingKeys.erase (key);
        if (const auto found = waiters.find (key); found != waiters.end())
        {
            waiting = std::move (found->second);
            waiters.erase (found);
        }
    }

    if (onReady)
        onReady (videoId);
    for (auto& waiter : waiting)
        if (waiter)
            waiter (videoId);
}
void ThumbnailCache::trimMemoryCache()
{
    while (images.size() > maxImagesInMemory && ! insertionOrder.empty())
    {
        images.erase (insertionOrder.front());
        insertionOrder.pop_front();
    }
}
