// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A disk with room for only a few bytes more, for as long as it lives: no
// file of this process grows past limit, and the write that would is
// refused (EFBIG; SIGXFSZ ignored) instead of ending the process. Linux.

#include <csignal>
#include <sys/resource.h>

namespace kpl27::testing {

class TFullDisk {
public:
    explicit TFullDisk(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{limit, FSaved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~TFullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFullDisk(const TFullDisk &) = delete;
    TFullDisk &operator=(const TFullDisk &) = delete;

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
};

}  // namespace kpl27::testing
