// A server on an ephemeral loopback port with two accounts, for the tests of the Gadu-Gadu
// side; clients log in through the raw test client.
#pragma once

#include "gg_server.h"
#include "raw_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace rawgg {

class ServerTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kAla = 1001;
    static constexpr std::uint32_t kOla = 1002;

    // Tests change the configuration before the first client connects.
    ggserver::Config config{.port = 0, .contactListPartSize = 8, .recordPackets = true};
    std::unique_ptr<ggserver::Server> server;

    void startServer() {
        server = std::make_unique<ggserver::Server>(config);
        server->addAccount({.number = kAla,
                            .password = "ala123",
                            .nickname = "Ala",
                            .firstName = "Alicja",
                            .city = "Krakow",
                            .birthYear = "1990"});
        server->addAccount({.number = kOla, .password = "ola456", .nickname = "Ola"});
        server->start();
    }
    void SetUp() override { startServer(); }
    void TearDown() override { server->stop(); }

    std::unique_ptr<RawClient> connect() { return std::make_unique<RawClient>(server->port()); }

    // A client logged in as `number` with `status` (and a description), or a test failure.
    std::unique_ptr<RawClient> loggedIn(std::uint32_t number, std::uint32_t status = 2,
                                        const std::string& description = {}) {
        auto c = connect();
        EXPECT_EQ(c->login(number, number == kAla ? "ala123" : "ola456", status, description), 3u);
        return c;
    }
};

}  // namespace rawgg
