// JsonReader against the framework's parser on the shapes we read: one object
// of many members (settings, library cache) and an array of small objects
// (server answers), plus the settings file at its size limit.
#include "common/JsonReader.h"
#include "common/SettingsFile.h"

#include <ctime>
#include <functional>
#include <cstdio>
#include <string>

namespace
{
    // CPU time of this thread: the figure does not depend on what else the
    // machine is doing.
    double cpuNow()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    double seconds (const std::function<void()>& f)
    {
        const auto start = cpuNow();
        f();
        return cpuNow() - start;
    }

    std::string objectOf (int members, const std::string& prefix)
    {
        std::string s = "{";
        for (int i = 0; i < members; ++i)
            s += (i > 0 ? ",\"" : "\"") + prefix + std::to_string (i) + "\":" + std::to_string (i);
        return s + "}";
    }

    std::string rows (int count)
    {
        std::string s = "[";
        for (int i = 0; i < count; ++i)
            s += (i > 0 ? "," : "") + std::string ("{\"title\":\"t") + std::to_string (i)
                 + "\",\"bpm\":128.5,\"key\":\"8A\",\"size\":" + std::to_string (i * 1000) + "}";
        return s + "]";
    }

    JsonReader::Limits unlimited()
    {
        JsonReader::Limits l;
        l.maxBytes = size_t (1) << 31;
        return l;
    }
}

int main()
{

    for (const int n : { 25000, 100000 })
    {
        const auto text = objectOf (n, "m");
        const double first = seconds ([&] { JsonReader::parse (text.data(), text.size(), unlimited()); });
        const double again = seconds ([&] { JsonReader::parse (text.data(), text.size(), unlimited()); });
        std::printf ("object of %d members: first %.3f s (names new to the pool), again %.3f s  (target: again < %.2f s)\n", n, first, again, n / 100000.0);
    }

    for (const int n : { 50000, 200000 })
    {
        const auto text = rows (n);
        const double t = seconds ([&] { JsonReader::parse (text.data(), text.size(), unlimited()); });
        std::printf ("array of %d small objects (%.1f MB): %.3f s  (target < %.1f s)\n", n, text.size() / 1e6, t, n / 200000.0);
    }

    {
        const auto text = objectOf (20000, "f");
        const double theirs = seconds ([&] { juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size())); });
        const double ours = seconds ([&] { JsonReader::parse (text.data(), text.size(), unlimited()); });
        std::printf ("object of 20000 members (names pooled): JsonReader %.3f s, juce::JSON::parse %.3f s\n", ours, theirs);
    }

    // The settings file at its size limit, with names never seen before, read
    // as often as a start reads it.
    {
        std::string text = "{";
        for (int i = 0; text.size() < SettingsFile::maxFileBytes - 40; ++i)
            text += (i > 0 ? ",\"" : "\"") + std::string ("s") + std::to_string (i) + "\":" + std::to_string (i);
        text += "}";
        JsonReader::Limits l;
        l.maxBytes = SettingsFile::maxFileBytes;
        const double t = seconds ([&] {
            for (int i = 0; i < 30; ++i)
                JsonReader::parse (text.data(), text.size(), l);
        });
        std::printf ("settings file of %.0f KB read 30 times: %.3f s  (target < 2 s)\n", text.size() / 1024.0, t);
    }
    return 0;
}
