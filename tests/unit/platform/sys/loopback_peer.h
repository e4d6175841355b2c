// The other end of the tests' connections, written with POSIX sockets in a file of its own
// (the Winsock declarations and the POSIX ones never meet in one file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace peer {

// A socket listening on 127.0.0.1 at an ephemeral port (returned in *port, host order).
int Listen(uint16_t* port);
// Accepts one connection within 10 s; -1 when none came.
int Accept(int listenFd);
// A port of 127.0.0.1 where nothing listens.
uint16_t ClosedPort();
// Reads exactly n bytes within 10 s (fewer when the connection ends).
std::string Read(int fd, size_t n);
bool Write(int fd, const std::string& data);
void Close(int fd);
// True when the thread with this id sleeps in the kernel (for example, blocked in recv).
bool ThreadIsBlocked(long tid);

}  // namespace peer
