#include "online/ThumbnailCache.h"

#include "common/BackgroundWork.h"
#include "common/YouTubeVideoId.h"
#include "online/Endpoints.h"
#include "online/YouTubeService.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
    constexpr int downloadTimeoutMs = 6000;
    // A 320 x 180 JPEG is about 15 kB; nothing we would show is near this.
    constexpr juce::int64 maxDownloadBytes = 4 * 1024 * 1024;

    juce::Image loadScaled (const juce::File& file)
    {
        auto image = juce::ImageFileFormat::loadFrom (file);
        if (! image.isValid())
            return {};
        auto scaled = image.rescaled (ThumbnailCache::thumbnailWidth, ThumbnailCache::thumbnailHeight,
                                      juce::Graphics::mediumResamplingQuality);
        return scaled.isValid() ? scaled : image;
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
            return {};
    }

    const auto diskFile = getDiskFile (keyText);
    if (diskFile.existsAsFile() && diskFile.getSize() > minDiskCopyBytes)
    {
        auto image = loadScaled (diskFile);
        if (image.isValid())
        {
            std::lock_guard<std::mutex> lock (mutex);
            images[key] = image;
            insertionOrder.push_back (key);
            trimMemoryCache();
            return image;
        }
    }

    const auto address = downloadAddress (videoId, thumbnailUrl);
    if (address.isEmpty())
        return {};

    {
        std::lock_guard<std::mutex> lock (mutex);
        // Another look-up may have started the download while the disk copy
        // was read without the lock.
        if (! pendingKeys.insert (key).second)
            return {};
    }
    downloadAsync (videoId, address, std::move (onReady));
    return {};
}

void ThumbnailCache::downloadAsync (const juce::String& videoId, const juce::String& address,
                                    std::function<void (const juce::String&)> onReady)
{
    const auto keyText = videoId.isNotEmpty() ? videoId : address;
    // The key is what the look-up used: the id, or the caller's address.
    const auto key = (videoId.isNotEmpty() ? videoId : address).toStdString();
    const auto diskFile = getDiskFile (keyText);

    BackgroundWork::launch ([this, videoId, address, key, diskFile, onReady = std::move (onReady)]() mutable
                          {
                              fetchThumbnail (videoId, address, key, diskFile, std::move (onReady));
                          });
}

void ThumbnailCache::fetchThumbnail (const juce::String& videoId, const juce::String& address, const std::string& key,
                                     const juce::File& diskFile, std::function<void (const juce::String&)> onReady)
{
    juce::Image image;

    if (Endpoints::isAllowed (address))
    {
        int status = 0;
        auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                           .withConnectionTimeoutMs (downloadTimeoutMs)
                           .withStatusCode (&status)
                           .withNumRedirectsToFollow (0);

        if (auto stream = juce::URL::createWithoutParsing (address).createInputStream (options);
            stream != nullptr && status >= 200 && status < 300)
        {
            // The download goes to "<name>.tmp" and replaces the disk copy only
            // when it decodes; rename() swaps it in at once.
            const auto tmp = diskFile.getSiblingFile (diskFile.getFileName() + ".tmp");
            bool written = false;
            {
                tmp.deleteFile();
                juce::FileOutputStream out (tmp, 16384);
                if (out.openedOk())
                {
                    const auto copied = out.writeFromInputStream (*stream, maxDownloadBytes);
                    out.flush();
                    written = out.getStatus().wasOk() && copied > 0;
                }
            }

            if (written)
                image = loadScaled (tmp);

            if (image.isValid())
            {
                if (std::rename (tmp.getFullPathName().toRawUTF8(), diskFile.getFullPathName().toRawUTF8()) != 0)
                    tmp.deleteFile();   // the image still reaches memory; the disk copy stays as it was
            }
            else
            {
                tmp.deleteFile();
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
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (image.isValid())
        {
            images[key] = image;
            insertionOrder.push_back (key);
            trimMemoryCache();
        }
        pendingKeys.erase (key);
    }

    if (onReady)
        onReady (videoId);
}

void ThumbnailCache::trimMemoryCache()
{
    while (images.size() > maxImagesInMemory && ! insertionOrder.empty())
    {
        images.erase (insertionOrder.front());
        insertionOrder.pop_front();
    }
}
