// What the Gadu-Gadu side, the web side and the program share: the address parser and the
// listen backlog.
#pragma once

#include <cstdint>
#include <string>

namespace ggserver::net {

// An IPv4 address and port, as given on the command line ("127.0.0.1:8074").
struct Endpoint {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

// Parses "ADDRESS:PORT" (dotted IPv4 address, decimal port 0..65535). Throws
// std::invalid_argument with a readable message on anything else.
Endpoint parseEndpoint(const std::string& text);

// The system's largest listen backlog: SOMAXCONN, or more when the kernel allows more.
int listenBacklog();

}  // namespace ggserver::net
