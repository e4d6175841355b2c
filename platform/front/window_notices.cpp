// The desktop's notices for the window client: freedesktop notifications
// (org.freedesktop.Notifications on the session bus, through libdbus), one per conversation,
// taken down again by the conversation's number. The bus is spoken to on a thread of the
// notices' own, started with the first notice, so that the display thread never waits for the
// bus or a notification service; without a session bus or a service nothing is shown, and a
// bus found once without a service is asked again at the next notice.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else $XDG_RUNTIME_DIR/bus; never
// one started for the purpose (libdbus would start a bus of the X display's).
#include <dbus/dbus.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/front/window_frontend_internal.h"
#include "platform/unicode.h"

namespace platform::window {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kReplyMs = 5000;

// The session bus's address, empty when there is none to be found.
std::string SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return "unix:path=" + socket;
}

// A method call of the notification service; its reply, or null (the error said nowhere:
// no service simply shows nothing).
DBusMessage* Call(DBusConnection* bus, DBusMessage* call) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kReplyMs, &error);
    dbus_error_free(&error);
    dbus_message_unref(call);
    return reply;
}

}  // namespace

struct DesktopNotices::Bus {
    DBusConnection* connection = nullptr;
    ~Bus() {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

DesktopNotices::DesktopNotices(std::string application) : application_(std::move(application)) {}

DesktopNotices::~DesktopNotices() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!thread_.joinable()) return;
        // What is up goes down with the program: it can no longer be read from here.
        for (uint32_t conversation : shown_) requests_.push_back({Request::Withdraw, conversation, {}});
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void DesktopNotices::Show(uint32_t conversation, const std::u16string& title) {
    Push({Request::Show, conversation, Utf8FromWide(std::u16string_view(title))});
}

void DesktopNotices::Withdraw(uint32_t conversation) {
    Push({Request::Withdraw, conversation, {}});
}

void DesktopNotices::Push(Request request) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (request.kind == Request::Show) shown_.insert(request.conversation);
        if (request.kind == Request::Withdraw) shown_.erase(request.conversation);
        requests_.push_back(std::move(request));
        if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    }
    cv_.notify_all();
}

void DesktopNotices::Serve() {
    Bus bus;
    std::map<uint32_t, uint32_t> ids;  // conversation → the service's notification
    for (;;) {
        Request r;
        {
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait(lk, [&] { return quit_ || !requests_.empty(); });
            if (requests_.empty()) return;
            r = std::move(requests_.front());
            requests_.pop_front();
        }
        if (bus.connection && !dbus_connection_get_is_connected(bus.connection)) {
            bus = Bus();  // the bus went: its notices with it
            ids.clear();
        }
        if (!bus.connection) {
            std::string address = SessionBusAddress();
            DBusError error;
            dbus_error_init(&error);
            if (!address.empty()) bus.connection = dbus_connection_open_private(address.c_str(), &error);
            if (bus.connection && !dbus_bus_register(bus.connection, &error)) {
                dbus_connection_close(bus.connection);
                dbus_connection_unref(bus.connection);
                bus.connection = nullptr;
            }
            dbus_error_free(&error);
            if (!bus.connection) continue;
            dbus_connection_set_exit_on_disconnect(bus.connection, FALSE);
        }
        if (r.kind == Request::Show) {
            if (ids.count(r.conversation)) continue;  // one notice a conversation
            DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, "Notify");
            const char* application = application_.c_str();
            const char* icon = "";
            const char* summary = r.title.c_str();
            const char* body = "";  // never the message: others may see the screen
            dbus_uint32_t replaces = 0;
            dbus_int32_t expires = -1;
            DBusMessageIter args, actions, hints, hint, value;
            dbus_message_iter_init_append(call, &args);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &application);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &actions);
            dbus_message_iter_close_container(&args, &actions);
            // The notice's kind, in the notification services' own words.
            const char* key = "category";
            const char* category = "im.received";
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
            dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &hint);
            dbus_message_iter_append_basic(&hint, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&hint, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &value);
            dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &category);
            dbus_message_iter_close_container(&hint, &value);
            dbus_message_iter_close_container(&hints, &hint);
            dbus_message_iter_close_container(&args, &hints);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expires);
            DBusMessage* reply = Call(bus.connection, call);
            dbus_uint32_t id = 0;
            if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID) && id != 0)
                ids[r.conversation] = id;
            if (reply) dbus_message_unref(reply);
        } else {
            auto it = ids.find(r.conversation);
            if (it == ids.end()) continue;
            DBusMessage* call = dbus_message_new_method_call(kService, kPath, kService, "CloseNotification");
            dbus_uint32_t id = it->second;
            dbus_message_append_args(call, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            if (DBusMessage* reply = Call(bus.connection, call)) dbus_message_unref(reply);
            ids.erase(it);
        }
    }
}

}  // namespace platform::window
