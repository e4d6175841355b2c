// What both sides share: the address parser and the listen backlog.
#include "tcp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdio>
#include <stdexcept>

namespace ggserver::net {

// Turns the text of an address option into an endpoint, and separately works out the longest
// listen queue to ask the kernel for.
Endpoint parseEndpoint(const std::string& text) {
    // The last colon splits the text, so "::1:80" gives the address "::1", which inet_pton then
    // refuses as not IPv4.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw std::invalid_argument("expected ADDRESS:PORT, got \"" + text + "\"");
    Endpoint e;
    e.address = text.substr(0, colon);
    in_addr probe{};
    if (::inet_pton(AF_INET, e.address.c_str(), &probe) != 1)
        throw std::invalid_argument("not an IPv4 address: \"" + e.address + "\"");
    std::string portText = text.substr(colon + 1);
    unsigned long port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') throw std::invalid_argument("not a port number: \"" + portText + "\"");
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so a long run of digits is refused before port can overflow.
        if (port > 65535) throw std::invalid_argument("port out of range: \"" + portText + "\"");
    }
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

int listenBacklog() {
    int backlog = SOMAXCONN;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        int fromKernel = 0;
        // A missing, unreadable or smaller setting leaves SOMAXCONN in force.
        if (std::fscanf(f, "%d", &fromKernel) == 1 && fromKernel > backlog) backlog = fromKernel;
        std::fclose(f);
    }
    return backlog;
}

}  // namespace ggserver::net
