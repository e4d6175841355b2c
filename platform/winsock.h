// Windows Sockets 1.1 of the stand-in, over POSIX sockets. The program includes this
// header and never the POSIX socket headers: SOCKET is a type of its own, so these
// functions are distinct from the POSIX ones of the same name. closesocket shuts the
// socket down first, so a thread blocked in recv on it wakes; sends never raise SIGPIPE.
// Tests can make the Nth socket call of a kind fail (platform/testing.h).
#pragma once

#include "platform/types.h"

enum SOCKET : intptr_t {};
#define INVALID_SOCKET ((SOCKET)(intptr_t)-1)
#define SOCKET_ERROR   (-1)

#define AF_INET     2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define INADDR_ANY  ((ULONG)0x00000000)
#define INADDR_NONE ((ULONG)0xFFFFFFFF)
#define SOL_SOCKET  0xFFFF
#define SO_RCVTIMEO 0x1006
#define SO_SNDTIMEO 0x1005
#define SD_RECEIVE  0
#define SD_SEND     1
#define SD_BOTH     2
// The system's ioctl header (which a test may include beside this one) has values of its own
// for these two: ioctlsocket takes these.
#undef FIONBIO
#undef FIONREAD
#define FIONBIO     0x8004667E
#define FIONREAD     0x4004667F
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define TCP_NODELAY  0x0001
#define MSG_OOB      0x1
#define MSG_PEEK     0x2

// Error codes (WSAGetLastError, which is the thread's last error as on the device).
#define WSAEINTR           10004
#define WSAEBADF           10009
#define WSAEACCES          10013
#define WSAEFAULT          10014
#define WSAEINVAL          10022
#define WSAEMFILE          10024
#define WSAEWOULDBLOCK     10035
#define WSAEINPROGRESS     10036
#define WSAEALREADY        10037
#define WSAENOTSOCK        10038
#define WSAEMSGSIZE        10040
#define WSAENOPROTOOPT     10042
#define WSAEPROTONOSUPPORT 10043
#define WSAEOPNOTSUPP      10045
#define WSAEAFNOSUPPORT    10047
#define WSAEADDRINUSE      10048
#define WSAEADDRNOTAVAIL   10049
#define WSAENETDOWN        10050
#define WSAENETUNREACH     10051
#define WSAENETRESET       10052
#define WSAECONNABORTED    10053
#define WSAECONNRESET      10054
#define WSAENOBUFS         10055
#define WSAEISCONN         10056
#define WSAENOTCONN        10057
#define WSAESHUTDOWN       10058
#define WSAETIMEDOUT       10060
#define WSAECONNREFUSED    10061
#define WSAEHOSTUNREACH    10065
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED  10093
#define WSAHOST_NOT_FOUND  11001
#define WSATRY_AGAIN       11002
#define WSANO_RECOVERY     11003
#define WSANO_DATA         11004

struct in_addr {
    ULONG s_addr;  // network byte order
};
struct sockaddr {
    USHORT sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    SHORT sin_family;
    USHORT sin_port;  // network byte order
    struct in_addr sin_addr;
    char sin_zero[8];
};
struct hostent {
    char* h_name;
    char** h_aliases;
    SHORT h_addrtype;
    SHORT h_length;
    char** h_addr_list;
};
#define h_addr h_addr_list[0]

// Waiting on several sockets uses the system's own timeval and fd_set records (the C++
// library brings their declarations in anyway, so the Winsock forms could not be declared
// beside them). A SOCKET is the number of its descriptor, so FD_ZERO, FD_SET, FD_ISSET and
// FD_CLR take SOCKET values as they are. select is the Winsock one: its first argument is
// ignored, as on the device, and its errors are WSAE* codes.
#include <sys/select.h>

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    USHORT iMaxSockets;
    USHORT iMaxUdpDg;
    char* lpVendorInfo;
};
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))

// Sockets work with or without WSAStartup; it checks the version asked for (1.1 or later)
// and fills the record. SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds; a recv or
// send that runs out of that time fails with WSAETIMEDOUT. A blocking send sends every byte
// or fails.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const struct sockaddr* name, int nameLen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen);
int ioctlsocket(SOCKET s, LONG cmd, ULONG* arg);
int WinsockSelect(int ignored, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, const timeval* timeout);
#define select(n, r, w, e, t) WinsockSelect((n), (r), (w), (e), (t))
struct hostent* gethostbyname(const char* name);  // per-thread result
ULONG inet_addr(const char* text);
USHORT htons(USHORT v);
USHORT ntohs(USHORT v);
ULONG htonl(ULONG v);
ULONG ntohl(ULONG v);
