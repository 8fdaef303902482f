#pragma once

#include "online/ThumbnailCache.h"

#include <mutex>
#include <string>

// Reaches the cache's private store: the memory-bound test, and window
// tests that must see their thumbnails fetched, not answered from memory.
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
    // Forgets the images, failures and disk copies earlier tests of this
    // process left (the cache's folder is fixed when it is first used, so
    // later tests' fresh homes do not hide it); a fetch still on its way
    // finishes as it would.
    static void forgetAll()
    {
        auto& cache = ThumbnailCache::getInstance();
        std::lock_guard<std::mutex> lock (cache.mutex);
        cache.images.clear();
        cache.insertionOrder.clear();
        cache.failures.clear();
        for (const auto& copy : cache.folder.findChildFiles (juce::File::findFiles, false, "*.jpg"))
            copy.deleteFile();
    }
    static size_t memoryCount()
    {
        auto& cache = ThumbnailCache::getInstance();
        std::lock_guard<std::mutex> lock (cache.mutex);
        return cache.images.size();
    }
    // The first back-off, for tests that wait it out; restored on destruction.
    struct ScopedRetryDelay
    {
        explicit ScopedRetryDelay (int ms) { set (ms); }
        ~ScopedRetryDelay() { set (ThumbnailCache::firstRetryDelayMs); }
        static void set (int ms)
        {
            auto& cache = ThumbnailCache::getInstance();
            std::lock_guard<std::mutex> lock (cache.mutex);
            cache.retryDelayMs = ms;
        }
    };
};
