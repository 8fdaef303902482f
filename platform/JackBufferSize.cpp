/*
 * Loads libjack at run time and, for each call, opens a short-lived client of the running server,
 * reads or sets its period, then closes the client and unloads the library. Jack holds the dlopen
 * handle and four entry points. withClient opens a client with the no-start option and passes both
 * to the caller's lambda. A missing library, symbol or server gives 0.
 */
#include "platform/JackBufferSize.h"

#include <dlfcn.h>

namespace
{
    // The few libjack entry points used here, in their C forms.
    using jack_client_t = void;
    using OpenFn = jack_client_t* (*) (const char*, int, int*, ...);
    using CloseFn = int (*) (jack_client_t*);
    using SetSizeFn = int (*) (jack_client_t*, unsigned int);
    using GetSizeFn = unsigned int (*) (jack_client_t*);

    constexpr int jackNoStartServer = 0x01;

    struct Jack
    {
        Jack()
        {
            handle = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
            if (handle == nullptr)
                return;
            open = reinterpret_cast<OpenFn> (dlsym (handle, "jack_client_open"));
            close = reinterpret_cast<CloseFn> (dlsym (handle, "jack_client_close"));
            setSize = reinterpret_cast<SetSizeFn> (dlsym (handle, "jack_set_buffer_size"));
            getSize = reinterpret_cast<GetSizeFn> (dlsym (handle, "jack_get_buffer_size"));
        }

        ~Jack()
        {
            if (handle != nullptr)
                dlclose (handle);
        }

        // All four entry points must resolve; a libjack lacking any of them counts as no JACK.
        bool usable() const { return open != nullptr && close != nullptr && setSize != nullptr && getSize != nullptr; }

        void* handle = nullptr;
        OpenFn open = nullptr;
        CloseFn close = nullptr;
        SetSizeFn setSize = nullptr;
        GetSizeFn getSize = nullptr;
    };

    // Runs fn with a short-lived client of the running server; 0 when there is none.
    template <typename Fn>
    int withClient (Fn&& fn)
    {
        Jack jack;
        if (! jack.usable())
            return 0;
        int status = 0;
        auto* client = jack.open ("dravik-buffer-size", jackNoStartServer, &status);
        if (client == nullptr)
            return 0;
        const int result = fn (jack, client);
        jack.close (client);
        return result;
    }
}

bool JackBufferSize::request (int frames)
{
    // This check comes before the cast to unsigned, and it keeps 0, the no-server answer, from
    // ever matching.
    if (frames <= 0)
        return false;
    return withClient ([frames] (Jack& jack, jack_client_t* client)
    {
        jack.setSize (client, (unsigned int) frames);
        // The size is read back rather than trusting setSize. For example, asking for 128 while
        // the server keeps 256 returns 256, so request gives false.
        return (int) jack.getSize (client);
    }) == frames;
}

int JackBufferSize::current()
{
    return withClient ([] (Jack& jack, jack_client_t* client) { return (int) jack.getSize (client); });
}
