// The process's descriptors: raising the soft limit to the hard one at the start, growing the
// table for them once (see growDescriptorTable in tcp_service.h), counting
// what is open for the metrics, and the reserve that lets a listener turn a caller away when
// none is left (see DescriptorReserve in tcp_service.h).
#include "tcp_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ggserver::net {

namespace {

// The most descriptors the kernel lets one process have (fs.nr_open).
rlim_t kernelCeiling() {
    rlim_t ceiling = 1024 * 1024;
    if (FILE* f = std::fopen("/proc/sys/fs/nr_open", "r")) {
        unsigned long v = 0;
        if (std::fscanf(f, "%lu", &v) == 1 && v > 0) ceiling = v;
        std::fclose(f);
    }
    return ceiling;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DescriptorLimit raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    DescriptorLimit result{static_cast<std::size_t>(limit.rlim_cur), static_cast<std::size_t>(limit.rlim_cur)};
    rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kernelCeiling() : limit.rlim_max;
    if (wanted > limit.rlim_cur) {
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) result.after = static_cast<std::size_t>(wanted);
    }
    return result;
}

std::size_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(kernelCeiling())
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

void growDescriptorTable() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
    int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536) - 1);
    // A descriptor at the top makes the kernel size the table for it; closing it keeps the size.
    int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (source < 0) return;
    int high = ::fcntl(source, F_DUPFD_CLOEXEC, highest);
    if (high >= 0) ::close(high);
    ::close(source);
}

std::size_t descriptorsOpen() {
    std::size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n > 0 ? n - 1 : 0;  // the directory's own descriptor
}

DescriptorReserve::DescriptorReserve() {
    take();
}

DescriptorReserve::~DescriptorReserve() {
    if (spare_ >= 0) ::close(spare_);
}

void DescriptorReserve::take() {
    if (spare_ < 0) spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool DescriptorReserve::turnAway(int listener, std::string_view answer) {
    if (spare_ < 0) {
        take();  // a descriptor may have been freed since
        return false;
    }
    // Nobody waits (the kernel says a process is out of descriptors before it looks for a
    // caller), and accept would block: the listener may be in blocking mode.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    ::close(spare_);
    spare_ = -1;
    int caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (caller >= 0) {
        if (!answer.empty() && ::send(caller, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
            // The caller is gone already: it is closed all the same.
        }
        // What the caller sent and nobody read would turn the close into a reset that can
        // overtake the answer.
        char sink[1024];
        while (::recv(caller, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
        ::shutdown(caller, SHUT_WR);
        ::close(caller);
        ++turnedAway_;
    }
    take();
    return caller >= 0;
}

std::size_t DescriptorReserve::report(bool now) {
    if (turnedAway_ == 0) return 0;
    std::int64_t at = nowMs();
    if (!now && at - lastReport_ < 1000) return 0;
    lastReport_ = at;
    std::size_t n = turnedAway_;
    turnedAway_ = 0;
    return n;
}

}  // namespace ggserver::net
