// The connection manager (see platform/connmgr.h). Each request gets a connection object
// and a worker thread of the stand-in that posts the progress to the request's window:
// 64 (waiting for the connection) at once, then 16 or 33 once the route is known. A released
// connection posts nothing more. The route is decided by a datagram socket's connect, which
// only consults the routing table: no packet leaves the machine and the server sees nothing.
#include "platform/connmgr.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/handles_internal.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/window.h"

// The window system is linked into every program that shows windows; a program without one
// (a test of the stand-in alone) still links, and then its posts go to the test's hook.
__attribute__((weak)) BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

// Our own identifier of the one destination.
constexpr GUID kInternet = {0x4D6F6269, 0x6369, 0x7A61, {0x74, 0x49, 0x6E, 0x74, 0x65, 0x72, 0x6E, 0x74}};
// Where "any route out" leads when no server was named: a documentation address, which is
// never sent anything.
constexpr char kAnyRouteOut[] = "192.0.2.1";

// Never destroyed: a request's thread may still run while the program ends.
struct Settings {
    std::mutex lock;
    std::string probeHost;
    int probePort = 8074;
    platform::testing::Route forcedRoute = platform::testing::Route::Probe;
    platform::testing::PostHook postHook;
};
Settings& TheSettings() {
    static Settings* s = new Settings;
    return *s;
}

bool SameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The IPv4 address to probe, resolved once per request; false when it cannot be resolved.
bool ResolveProbe(sockaddr_in* address) {
    std::string host;
    int port;
    {
        std::lock_guard held(TheSettings().lock);
        host = TheSettings().probeHost.empty() ? kAnyRouteOut : TheSettings().probeHost;
        port = TheSettings().probePort;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    *address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    address->sin_port = htons(static_cast<uint16_t>(port > 0 && port < 65536 ? port : 8074));
    freeaddrinfo(found);
    return true;
}

bool RouteTo(const sockaddr_in& address) {
    platform::testing::Route forced;
    {
        std::lock_guard held(TheSettings().lock);
        forced = TheSettings().forcedRoute;
    }
    if (forced != platform::testing::Route::Probe) return forced == platform::testing::Route::Present;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool routed = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return routed;
}

struct Connection : platform::handles::Object {
    std::atomic<DWORD> status{CONNMGR_STATUS_UNKNOWN};
    std::atomic<bool> released{false};
    std::mutex lock;  // held while posting, so a release waits for a post under way
    sockaddr_in address{};
    bool resolved = false;
};

void Post(Connection& c, HWND window, UINT message, LPARAM lParam, DWORD status) {
    std::lock_guard held(c.lock);
    if (c.released) return;
    c.status = status;
    platform::testing::PostHook hook;
    {
        std::lock_guard settings(TheSettings().lock);
        hook = TheSettings().postHook;
    }
    if (hook) {
        hook(window, message, status, lParam);
    } else if (window && PostMessageW) {
        PostMessageW(window, message, status, lParam);
    }
}

}  // namespace

namespace platform::connmgr {

void SetProbeAddress(const char* host, int port) {
    std::lock_guard held(TheSettings().lock);
    TheSettings().probeHost = host ? host : "";
    TheSettings().probePort = port;
}

}  // namespace platform::connmgr

namespace platform::testing {

void ForceRoute(Route route) {
    std::lock_guard held(TheSettings().lock);
    TheSettings().forcedRoute = route;
}

void CaptureConnectionManagerPosts(PostHook hook) {
    std::lock_guard held(TheSettings().lock);
    TheSettings().postHook = std::move(hook);
}

}  // namespace platform::testing

HRESULT ConnMgrEnumDestinations(int index, CONNMGR_DESTINATION_INFO* info) {
    if (!info) return E_INVALIDARG;
    if (index != 0) return E_FAIL;
    std::memset(info, 0, sizeof *info);
    info->guid = kInternet;
    const char16_t name[] = u"The Internet";
    std::memcpy(info->szDescription, name, sizeof name);
    info->fSecure = FALSE;
    return S_OK;
}

HRESULT ConnMgrEstablishConnection(CONNMGR_CONNECTIONINFO* info, HANDLE* connection) {
    if (!info || !connection) return E_INVALIDARG;
    if ((info->dwParams & CONNMGR_PARAM_GUIDDESTNET) && !SameGuid(info->guidDestNet, kInternet)) return E_INVALIDARG;
    auto c = std::make_shared<Connection>();
    HANDLE handle = platform::handles::Add(c);
    *connection = handle;
    HWND window = info->hWnd;
    UINT message = info->uMsg;
    LPARAM lParam = info->lParam;
    std::thread([c, window, message, lParam] {
        Post(*c, window, message, lParam, CONNMGR_STATUS_WAITINGCONNECTION);
        sockaddr_in address{};
        bool resolved = ResolveProbe(&address);
        {
            std::lock_guard held(c->lock);
            c->address = address;
            c->resolved = resolved;
        }
        bool routed = resolved && RouteTo(address);
        Post(*c, window, message, lParam, routed ? CONNMGR_STATUS_CONNECTED : CONNMGR_STATUS_CONNECTIONFAILED);
    }).detach();
    return S_OK;
}

HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status) {
    auto c = platform::handles::FindAs<Connection>(connection);
    if (!c || !status) return E_INVALIDARG;
    if (c->status == CONNMGR_STATUS_CONNECTED) {
        sockaddr_in address;
        {
            std::lock_guard held(c->lock);
            address = c->address;
        }
        if (!RouteTo(address)) c->status = CONNMGR_STATUS_DISCONNECTED;
    }
    *status = c->status;
    return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache) {
    auto c = platform::handles::FindAs<Connection>(connection);
    if (!c) return E_INVALIDARG;
    {
        std::lock_guard held(c->lock);
        c->released = true;
    }
    platform::handles::Remove(connection);
    return S_OK;
}
