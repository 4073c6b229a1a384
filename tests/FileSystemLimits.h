#pragma once

// Failures of the file system made on purpose, for the tests of the writers:
// no root, no mount and no small disk needed.

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Lets this process write at most bytes into any file while it lives, the way
// a full disk stops a write part-way: the write that crosses the limit is cut
// short and the next one fails with EFBIG. SIGXFSZ, which the system raises
// then, keeps its default action meanwhile, as in a host: it ends the process
// unless the writer holds it back, so a writer that does not fails the test.
// Both are restored afterwards. The limit holds for every thread of the
// process: keep the scope short.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        struct sigaction byDefault
        {
        };
        byDefault.sa_handler = SIG_DFL;
        sigaction (SIGXFSZ, &byDefault, &previousAction);
        auto limited = previous;
        limited.rlim_cur = bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        sigaction (SIGXFSZ, &previousAction, nullptr);
    }

    bool isApplied() const noexcept { return applied; }

private:
    struct rlimit previous
    {
    };
    struct sigaction previousAction
    {
    };
    bool applied = false;
};

// Makes the calling thread meet file permissions as an ordinary user does,
// root included: its capabilities to override them (and the sticky bit of a
// folder) and to give a file any group leave its effective set while this
// lives. Linux keeps capabilities per thread, so only what this thread does is
// affected.
class ScopedPermissionChecks
{
public:
    ScopedPermissionChecks()
    {
        if (geteuid() != 0)
        {
            applied = true;
            return;
        }
        if (syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER) |
                                  (1u << CAP_CHOWN) | (1u << CAP_FSETID));
        applied = syscall (SYS_capset, &header, reduced) == 0;
        restore = applied;
    }

    ~ScopedPermissionChecks()
    {
        if (restore)
            syscall (SYS_capset, &header, saved);
    }

    bool isApplied() const noexcept { return applied; }

private:
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] {};
    bool applied = false, restore = false;
};
