#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// Lets go of a reader that waits in an open of the FIFO at a path: once
// graceMs have passed, a thread opens and closes the writing end every 20 ms,
// so that code that opens the FIFO makes its test fail on time rather than
// hang the run. The destructor lets a reader still waiting go as well.
struct FifoReleaser
{
    std::string path;
    std::atomic<bool> done { false };
    std::thread thread;

    FifoReleaser (const juce::File& fifo, int graceMs) : path (fifo.getFullPathName().toStdString())
    {
        thread = std::thread ([this, graceMs] {
            const auto release = std::chrono::steady_clock::now() + std::chrono::milliseconds (graceMs);
            while (! done.load())
            {
                if (std::chrono::steady_clock::now() >= release)
                    openWritingEnd();
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
    }

    ~FifoReleaser()
    {
        done.store (true);
        thread.join();
        for (int i = 0; i < 5; ++i)
            openWritingEnd();
    }

    void openWritingEnd() const
    {
        if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
    }

    JUCE_DECLARE_NON_COPYABLE (FifoReleaser)
};
