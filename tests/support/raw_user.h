// Another Gadu-Gadu user on a raw loopback socket of its own (POSIX directly, apart from the
// program's socket layer): logs in to a server and sends messages, as another copy of a
// client elsewhere would. The bytes follow the protocol's layout, not the program's code.
// The sockets are POSIX ones, whose names the program's socket layer shares: the code lives
// in raw_user.cpp, apart from the program's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Logs in on 127.0.0.1:port as the number (status available, protocol 0x20); the open
// socket once the server accepted (type 3), else -1. Waits for each answer up to limitMs.
int LogInRaw(uint16_t port, uint32_t number, const std::string& password, int limitMs = 10000);

// A message (type 11: recipient, sequence, class 8, the 8-bit text and its zero).
bool SendMessageRaw(int fd, uint32_t recipient, const std::string& text);

// The text (8-bit, without its zero) of the next message (type 10) that arrives, skipping
// other packets; false when none came within limitMs.
bool ReadMessageRaw(int fd, std::string* text, int limitMs = 10000);

// Closes such a socket: the user logs out.
void CloseRaw(int fd);

}  // namespace support
