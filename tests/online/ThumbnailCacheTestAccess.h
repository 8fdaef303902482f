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
    // Forgets the images and failures earlier tests of this process left in
    // memory; a fetch still on its way finishes as it would.
    static void forgetMemory()
    {
        auto& cache = ThumbnailCache::getInstance();
        std::lock_guard<std::mutex> lock (cache.mutex);
        cache.images.clear();
        cache.insertionOrder.clear();
        cache.failures.clear();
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
