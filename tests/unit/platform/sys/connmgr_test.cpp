// The connection manager's destination, its progress messages and its statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/connmgr.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace {

namespace pt = platform::testing;

// Follows connection requests from the call to the status messages they post. The fixture captures
// the posts in a list guarded by a mutex, and Request waits on a condition variable until enough
// have come. Statuses then checks what the posts carry and returns their status codes in order of
// arrival, while StatusOf asks for the present state through the handle. The route is forced or
// probed, so success, loss and failure can be produced at will.
struct Posted {
    HWND window;
    UINT message;
    WPARAM status;
    LPARAM lParam;
};

class ConnectionManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The posts can come while the test's thread is waiting, so the list is changed under the
        // lock and the waiter is notified.
        pt::CaptureConnectionManagerPosts([this](HWND w, UINT m, WPARAM s, LPARAM l) {
            std::lock_guard held(lock);
            posted.push_back({w, m, s, l});
            arrived.notify_all();
        });
    }
    void TearDown() override {
        pt::CaptureConnectionManagerPosts(nullptr);
        // The forced route and the probe address are not members of the fixture, so they are put
        // back here for the next test.
        pt::ForceRoute(pt::Route::Probe);
        platform::connmgr::SetProbeAddress(nullptr, 0);
    }
    // Requests a connection to the one destination; the handle, after `count` posts came.
    HANDLE Request(size_t count) {
        CONNMGR_DESTINATION_INFO destination{};
        EXPECT_EQ(ConnMgrEnumDestinations(0, &destination), S_OK);
        CONNMGR_CONNECTIONINFO info{};
        info.cbSize = 64;
        info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
        info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
        info.guidDestNet = destination.guid;
        info.hWnd = window;
        // This message number and the 77 below are marks that Statuses looks for in the captured
        // posts.
        info.uMsg = 0xC123;
        info.lParam = 77;
        HANDLE connection = nullptr;
        EXPECT_EQ(ConnMgrEstablishConnection(&info, &connection), S_OK);
        std::unique_lock held(lock);
        // The predicate is tested before sleeping, so posts that came before this line count too.
        // After ten seconds without them the test is marked failed, but the handle is still
        // returned.
        EXPECT_TRUE(arrived.wait_for(held, std::chrono::seconds(10), [&] { return posted.size() >= count; }));
        return connection;
    }
    std::vector<WPARAM> Statuses() {
        std::lock_guard held(lock);
        std::vector<WPARAM> s;
        for (const auto& p : posted) {
            EXPECT_EQ(p.window, window);
            EXPECT_EQ(p.message, 0xC123u);
            EXPECT_EQ(p.lParam, 77);
            s.push_back(p.status);
        }
        return s;
    }
    DWORD StatusOf(HANDLE connection) {
        // A start value unlike the expected statuses shows up if the call leaves it unwritten.
        DWORD status = 0xDEAD;
        EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
        return status;
    }
    // Never used as a real window; it is just carried through the request and compared.
    HWND window = reinterpret_cast<HWND>(0x1234);
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Posted> posted;
};

TEST_F(ConnectionManager, OneDestination) {
    CONNMGR_DESTINATION_INFO info{};
    ASSERT_EQ(ConnMgrEnumDestinations(0, &info), S_OK);
    EXPECT_EQ(std::u16string(info.szDescription), u"The Internet");
    EXPECT_EQ(ConnMgrEnumDestinations(1, &info), E_FAIL);
    CONNMGR_CONNECTIONINFO other{};
    other.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    // An identifier other than the enumerated one is refused by the call itself.
    other.guidDestNet.Data1 = 1;
    HANDLE connection = nullptr;
    EXPECT_EQ(ConnMgrEstablishConnection(&other, &connection), E_INVALIDARG);
}

TEST_F(ConnectionManager, WithARouteReportsWaitingThenConnected) {
    platform::connmgr::SetProbeAddress("127.0.0.1", 8074);  // loopback: always a route, nothing is sent
    HANDLE connection = Request(2);
    EXPECT_EQ(Statuses(), (std::vector<WPARAM>{CONNMGR_STATUS_WAITINGCONNECTION, CONNMGR_STATUS_CONNECTED}));
    EXPECT_EQ(StatusOf(connection), static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));

    // No post is awaited for the loss; asking for the status is what shows it.
    pt::ForceRoute(pt::Route::Absent);  // the network goes away while connected
    EXPECT_EQ(StatusOf(connection), static_cast<DWORD>(CONNMGR_STATUS_DISCONNECTED));
    pt::ForceRoute(pt::Route::Present);
    EXPECT_EQ(StatusOf(connection), static_cast<DWORD>(CONNMGR_STATUS_DISCONNECTED)) << "a lost connection stays lost";

    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
    DWORD status = 0;
    // Once released, the handle is unknown both to a status query and to a second release.
    EXPECT_NE(ConnMgrConnectionStatus(connection, &status), S_OK);
    EXPECT_NE(ConnMgrReleaseConnection(connection, 0), S_OK);
}

TEST_F(ConnectionManager, WithoutARouteReportsWaitingThenFailed) {
    struct Case {
        const char* name;
        pt::Route route;
        // In the first case the address itself could be reached, so the failure must come from the
        // forced route. In the second the name cannot resolve, since .invalid is a reserved
        // domain.
        const char* probe;
    } cases[] = {
        {"no route", pt::Route::Absent, "127.0.0.1"},
        {"server name not known", pt::Route::Probe, "nie-ma-takiego-serwera.invalid"},
    };
    for (const auto& c : cases) {
        {
            // Posts left from the previous case would satisfy the wait for two at once and be
            // compared in place of the new ones.
            std::lock_guard held(lock);
            posted.clear();
        }
        pt::ForceRoute(c.route);
        platform::connmgr::SetProbeAddress(c.probe, 8074);
        HANDLE connection = Request(2);
        EXPECT_EQ(Statuses(), (std::vector<WPARAM>{CONNMGR_STATUS_WAITINGCONNECTION, CONNMGR_STATUS_CONNECTIONFAILED}))
            << c.name;
        EXPECT_EQ(StatusOf(connection), static_cast<DWORD>(CONNMGR_STATUS_CONNECTIONFAILED)) << c.name;
        ConnMgrReleaseConnection(connection, 0);
    }
}

}  // namespace
