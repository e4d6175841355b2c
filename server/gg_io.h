// The event loop's own objects: Asio's context, the acceptor and the server's timers, the set of
// the connections' sockets the loop polls, and the socket and timers of each connection. Only
// the files that drive the loop include this (gg_io.cpp, gg_server.cpp, scripted_faults.cpp);
// the protocol's files see the server and its connections through gg_server_impl.h alone,
// without a socket and without Asio.
//
// Loop thread only, except Reactor::io, to which any thread posts.
#pragma once

#include "gg_server_impl.h"
#include "tcp_service.h"

#include <asio.hpp>

#include <sys/epoll.h>

#include <vector>

namespace ggserver {

// The server's (Server::Impl::reactor).
struct Reactor {
    Reactor();
    ~Reactor();
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};  // after a failed accept
    asio::steady_timer stopTimer{io};    // the stop's time limit for writing out
    asio::steady_timer ackSweep{io};     // the next look at senders' answers (Server::Impl::sweepAcksSoon)
    net::DescriptorReserve reserve;      // for turning callers away when none is left
    // The connections' sockets are polled in an epoll set of the loop's own (edge-triggered, each
    // socket registered once for reading and writing), which Asio's reactor watches as one
    // descriptor: a look takes up to kReadyBatch ready sockets, and each ready socket costs one
    // read (see Server::Impl::pollSockets).
    int sockets = -1;
    asio::posix::stream_descriptor socketsReady{io};
    std::vector<epoll_event> ready;
    std::vector<ConnectionPtr> byDescriptor;  // the connection of each polled socket
};

// A connection's (Connection::link).
struct Link {
    explicit Link(asio::io_context& io) : readTimer(io), writeTimer(io), pauseTimer(io), ackTimer(io) {}
    int fd = -1;                    // the socket, non-blocking; -1 once closed
    bool reading = false;           // waits for input to read (not held back by a handler)
    bool inputWaiting = true;       // the socket may hold input that was not read yet
    bool peerEnded = false;         // the kernel told of the peer's end (or a failure)
    bool wantsRoom = false;         // a write waits for room in the kernel's buffer
    asio::steady_timer readTimer;   // idle and unfinished-packet limits
    asio::steady_timer writeTimer;  // the queue's drain limit
    asio::steady_timer pauseTimer;  // pauses of a scripted split
    asio::steady_timer ackTimer;    // looks for the peer's acknowledgements (see pollAcks)
    bool open() const { return fd >= 0; }
};

}  // namespace ggserver
