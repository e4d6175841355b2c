// The session bus of a test's own and the notification service's stand-in (session_bus.h).
#include "session_bus.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

namespace harness {

// The blocking waitpid reaps the daemon, so no zombie or running bus is left behind. A bus that
// was never started, or failed to spawn, has no positive pid_ and is skipped.
SessionBus::~SessionBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool SessionBus::Start() {
    const std::string socket = folder_.File("bus");
    address_ = "unix:path=" + socket;
    // A bus for this test alone: anyone may talk to anyone, and no service is started for a
    // name that nobody owns.
    std::ofstream(folder_.File("bus.conf")) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                               "Configuration 1.0//EN\"\n"
                                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                               "<busconfig><type>session</type><listen>"
                                            << address_
                                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // With --nofork the daemon stays the direct child, so pid_ is the process the destructor
    // signals and waits for. The configuration is already on disk: its temporary stream closed at
    // the end of the statement above.
    pid_ = SpawnLogged({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + folder_.File("bus.conf")},
                       folder_.File("bus.log"));
    if (pid_ <= 0) return false;
    // The daemon creates the socket file itself, so its appearance is the sign that clients can
    // connect; until then stat fails and the wait polls again.
    return WaitUntil([&] {
        struct stat st {};
        return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    });
}

// The order matters: Serve uses the connection without a lock, so its thread must end before the
// connection is closed. After a failed Start there is neither thread nor connection, and both
// steps are skipped.
NotificationService::~NotificationService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (auto* c = static_cast<DBusConnection*>(connection_)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
}

// Each step runs only if the one before succeeded: a private connection must register with the bus
// before it may ask for a name. DO_NOT_QUEUE makes a name that is already owned a failure instead
// of a place in the queue.
bool NotificationService::Start(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (c && dbus_bus_register(c, &error) &&
        dbus_bus_request_name(c, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // Set before the thread starts, because Serve reads it at once.
        connection_ = c;
        thread_ = std::thread([this] { Serve(); });
    } else if (c) {
        // connection_ stays null here, so the destructor would not release this connection.
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
    dbus_error_free(&error);
    return connection_ != nullptr;
}

std::vector<NotificationService::Notice> NotificationService::Shown() {
    std::lock_guard<std::mutex> lk(mu_);
    return shown_;
}

std::vector<unsigned> NotificationService::Withdrawn() {
    std::lock_guard<std::mutex> lk(mu_);
    return withdrawn_;
}

void NotificationService::Serve() {
    auto* c = static_cast<DBusConnection*>(connection_);
    const char* kInterface = "org.freedesktop.Notifications";
    unsigned next = 0;
    // Each round waits for the bus at most a tenth of a second, so that the test's end is seen.
    while (!stop_ && dbus_connection_read_write(c, 100)) {
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            DBusMessage* reply = nullptr;
            if (dbus_message_is_method_call(m, kInterface, "Notify")) {
                // Its arguments: application, the id it replaces, icon, summary, body, actions,
                // hints, time-out; the strings among the first five are read.
                std::vector<std::string> strings;
                DBusMessageIter args;
                dbus_message_iter_init(m, &args);
                // The replaced id, field 1, is no string and is skipped, so application, icon,
                // summary and body land at 0, 1, 2 and 3.
                for (int field = 0; field < 5; field++, dbus_message_iter_next(&args)) {
                    const char* text = nullptr;
                    if (dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) continue;
                    dbus_message_iter_get_basic(&args, &text);
                    strings.push_back(text);
                }
                // Missing strings become empty, which keeps the indexes below valid.
                strings.resize(4);
                // Ids start at 1 and grow with each Notify, even one that asks to replace an
                // earlier notice.
                Notice notice{strings[0], strings[2], strings[3], ++next};
                {
                    std::lock_guard<std::mutex> lk(mu_);
                    shown_.push_back(notice);
                }
                reply = dbus_message_new_method_return(m);
                dbus_uint32_t id = notice.id;
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            } else if (dbus_message_is_method_call(m, kInterface, "CloseNotification")) {
                dbus_uint32_t id = 0;
                dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                {
                    std::lock_guard<std::mutex> lk(mu_);
                    withdrawn_.push_back(id);
                }
                reply = dbus_message_new_method_return(m);
            } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not a method of this stand-in");
            }
            if (reply) {
                dbus_connection_send(c, reply, nullptr);
                // The connection holds its own reference to a message it sends.
                dbus_message_unref(reply);
            }
            dbus_message_unref(m);
        }
    }
}

}  // namespace harness
