// A session bus of a test's own (dbus-daemon with a configuration that starts no services)
// and a stand-in for the desktop's notification service on it, which records what it is
// asked (org.freedesktop.Notifications: Notify and CloseNotification) and answers as a
// notification service does.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace harness {

class SessionBus {
public:
    explicit SessionBus(const TempFolder& folder) : folder_(folder) {}
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts dbus-daemon; false when it did not listen within 10 s.
    bool Start();
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }

private:
    const TempFolder& folder_;
    pid_t pid_ = 0;
    std::string address_;
};

class NotificationService {
public:
    struct Notice {
        std::string application, summary, body;
        unsigned id = 0;
    };
    ~NotificationService();
    // Takes the service's name on the bus and answers on a thread of its own; false when the
    // bus refused.
    bool Start(const std::string& address);
    std::vector<Notice> Shown();        // every Notify, in order
    std::vector<unsigned> Withdrawn();  // every CloseNotification's id, in order

private:
    void Serve();
    void* connection_ = nullptr;  // DBusConnection
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<Notice> shown_;
    std::vector<unsigned> withdrawn_;
};

}  // namespace harness
