#pragma once

#include <sys/resource.h>

// A stand-in for a full disk that binds root too: lowers this process's
// RLIMIT_FSIZE so that no file can grow past `bytes`, with SIGXFSZ ignored so
// that a write past the limit fails (EFBIG, or a short write) instead of
// killing the process. Restores both on destruction. Other threads of the
// process are bound as well while it lives.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes);
    ~ScopedFileSizeLimit();

    bool active() const noexcept { return applied; }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};
