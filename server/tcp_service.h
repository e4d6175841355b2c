// What the Gadu-Gadu side, the web side and the program share: the address parser, the
// listen backlog and the size of the descriptor table.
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

// Grows the process's table of descriptors now to hold as many as the limit allows (at most
// 65,536). The kernel doubles the table as descriptors are opened, and in a process of several
// threads each doubling waits for every CPU to pass a quiescent point (tens of milliseconds on
// a busy machine): during a burst of connections the loop would stop accepting meanwhile, the
// listen backlog would fill, and the peers whose connection attempt was dropped would try again
// only a second later. Tables never shrink, so this is paid once, at the start.
void growDescriptorTable();

}  // namespace ggserver::net
