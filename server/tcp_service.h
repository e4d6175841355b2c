// What the Gadu-Gadu side, the web side and the program share: the address parser and the
// listen backlog, the process's descriptors (the limit, the one kept in reserve for turning a
// caller away when they run out), and the form in which a peer's text may enter the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ggserver::net {

// ---- server/tcp_service.cpp ----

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

// ---- server/descriptors.cpp ----

// The soft limit of open descriptors before and after raiseDescriptorLimit().
struct DescriptorLimit {
    std::size_t before = 0;
    std::size_t after = 0;
};

// Raises the soft limit of open descriptors to the hard one (to the kernel's ceiling,
// fs.nr_open, when the hard limit is unlimited).
DescriptorLimit raiseDescriptorLimit();
// The soft limit of open descriptors now.
std::size_t descriptorLimit();
// Grows the process's table of descriptors now to hold as many as the limit allows (at most
// 65,536). The kernel doubles the table as descriptors are opened, and in a process of several
// threads each doubling waits for every CPU to pass a quiescent point (tens of milliseconds on
// a busy machine): during a burst of connections the loop would stop accepting meanwhile, the
// listen backlog would fill, and the peers whose connection attempt was dropped would try again
// only a second later. Tables never shrink, so this is paid once, at the start.
void growDescriptorTable();
// How many descriptors the process has open now (the entries of /proc/self/fd).
std::size_t descriptorsOpen();

// One descriptor held in reserve for the moment the process runs out: a listener that cannot
// accept gives it up, accepts the waiting caller on it, tells the caller what it can and
// closes it, then takes the reserve again. Without it a caller would wait in the backlog, and
// the listener would stay ready, until some descriptor is freed. Used by one thread.
class DescriptorReserve {
public:
    DescriptorReserve();
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    // Accepts one caller waiting on `listener` (a listening socket), writes `answer` to it
    // (what its socket takes at once) and closes it. False when the reserve is not held (a
    // descriptor freed meanwhile went elsewhere) or nobody waits: the kernel refuses an
    // accept for want of descriptors before it looks for a caller, so a listener out of them
    // waits until the listener is readable and tries again.
    bool turnAway(int listener, std::string_view answer);
    bool held() const { return spare_ >= 0; }
    // How many callers were turned away since the last report, once a second at most (or at
    // once with `now`, when descriptors are back): the figure for a log line, or 0 when it is
    // not due (or none was).
    std::size_t report(bool now = false);

private:
    void take();
    int spare_ = -1;
    std::size_t turnedAway_ = 0;
    std::int64_t lastReport_ = 0;  // steady clock, milliseconds
};

}  // namespace ggserver::net

namespace ggserver {

// ---- server/log_text.cpp ----

// How much of one text from a peer a log line holds: a longer one is cut (and says so).
constexpr std::size_t kLogTextLimit = 200;

// A text that came from outside (a request line, a nickname, a description, packet bytes) in
// the form it may take in the log: every control character (C0, DEL and C1), every byte that
// is not part of well-formed UTF-8, and the backslash itself written as \xNN, so no peer can
// end a line, start a forged one or steer the terminal that shows the log. At most `limit`
// bytes of the text are kept, cut between characters, followed by "... (N more bytes)".
std::string logText(std::string_view text, std::size_t limit = kLogTextLimit);

}  // namespace ggserver
