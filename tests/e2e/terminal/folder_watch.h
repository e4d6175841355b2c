// The events of folders, read with inotify as they come, for the terminal tests that act at a
// moment the program's files show (a file made, renamed into place, removed): the test
// follows the moment at once instead of polling for it.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

class FolderWatch {
public:
    // Each folder with the inotify events to see in it (IN_CREATE, IN_MOVED_TO, IN_DELETE...).
    explicit FolderWatch(const std::vector<std::pair<std::string, uint32_t>>& folders)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const auto& [folder, events] : folders) watches_.push_back(inotify_add_watch(fd_, folder.c_str(), events));
    }
    ~FolderWatch() { close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const {
        for (int w : watches_)
            if (w < 0) return false;
        return fd_ >= 0;
    }
    // Calls seen(folder index, name, event mask) for every event until it returns true; false
    // when the time is up first.
    bool Until(const std::function<bool(size_t folder, const std::string& name, uint32_t mask)>& seen,
               std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buffer[64 * 1024];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buffer + at);
                size_t folder = 0;
                while (folder < watches_.size() && watches_[folder] != e->wd) ++folder;
                if (e->len > 0 && seen(folder, e->name, e->mask)) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return false;
    }

private:
    int fd_;
    std::vector<int> watches_;
};

}  // namespace harness
