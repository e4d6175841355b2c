// The project's server and its web service in this test's own process, on free ports, with
// Ala's account: for the terminal tests that send the real program what no user would (a
// flood of messages from thousands of numbers) through the server's own sendPacket. The
// program (the test program's Mobiczat mode) is pointed at them by ProgramCommand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gg_server.h"
#include "harness.h"
#include "mobiczat_program.h"
#include "web_server.h"

namespace harness {

struct InProcessServers {
    static constexpr uint32_t kAla = 1001;  // password "ala123"

    explicit InProcessServers(ggserver::Config config = {.port = 0})
        : gg(std::make_unique<ggserver::Server>(config)),
          web(std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.port = 0})) {
        gg->addAccount({.number = kAla, .password = "ala123"});
        gg->start();
        web->start();
    }
    // The program's command line in a pane.
    std::vector<std::string> ProgramCommand() const {
        return {SelfPath(), mobiczat_program::kFlag,
                "--gg",     "127.0.0.1:" + std::to_string(gg->port()),
                "--web",    "127.0.0.1:" + std::to_string(web->port())};
    }

    std::unique_ptr<ggserver::Server> gg;
    std::unique_ptr<ggserver::WebServer> web;
};

// A message as the server hands it on (type 10): sender, sequence 1, time 0, class 8 (chat),
// the text and its zero.
inline std::vector<uint8_t> MessageFrom(uint32_t sender, const std::string& text) {
    std::vector<uint8_t> b;
    for (uint32_t v : {sender, 1u, 0u, 8u})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

}  // namespace harness
