// Inside the stand-in: the POSIX side of the Winsock layer. Its implementation is the only
// file that includes the POSIX socket headers, and this header names none of their types,
// so the Winsock declarations (platform/winsock.h) and the POSIX ones never meet in one
// file. Every call returns -1 and sets *error to the errno value when it fails.
#pragma once

#include <sys/select.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sockets {

int CreateTcp(int* error);
int Connect(int fd, uint32_t addressNetworkOrder, uint16_t portNetworkOrder, int* error);
// flags: the MSG_OOB/MSG_PEEK bits, which have the same values on both sides.
long Send(int fd, const void* data, size_t length, int flags, int* error);
long Receive(int fd, void* data, size_t length, int flags, int* error);
int ShutDown(int fd, int how, int* error);
int Close(int fd, int* error);
bool IsSocket(int fd);
bool IsNonBlocking(int fd);
int SetNonBlocking(int fd, bool on, int* error);
int BytesAvailable(int fd, unsigned long* count, int* error);

enum class Option { ReceiveTimeout, SendTimeout, ReuseAddress, KeepAlive, NoDelay };
int SetOption(int fd, Option option, unsigned long value, int* error);

int Select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, timeval* timeout, int* error);

// IPv4 addresses of a host name or a dotted address, in network order.
enum class Lookup { Found, NotFound, TryAgain, Failed };
Lookup Resolve(const char* name, std::vector<uint32_t>* addresses, std::string* canonicalName);

}  // namespace platform::sockets
