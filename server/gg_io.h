// The event loop's own objects: Asio's context, the acceptor and the server's timers, and the
// socket and timers of each connection. Only the files that drive the loop include this
// (gg_io.cpp, gg_server.cpp, scripted_faults.cpp); the protocol's files see the server and its
// connections through gg_server_impl.h alone, without a socket and without Asio.
//
// Loop thread only, except Reactor::io, to which any thread posts.
#pragma once

#include "gg_server_impl.h"
#include "tcp_service.h"

#include <asio.hpp>

namespace ggserver {

// The server's (Server::Impl::reactor).
struct Reactor {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};  // after a failed accept
    asio::steady_timer stopTimer{io};    // the stop's time limit for writing out
    asio::steady_timer ackSweep{io};     // the next look at senders' answers (Server::Impl::sweepAcksSoon)
    net::DescriptorReserve reserve;      // for turning callers away when none is left
};

// A connection's (Connection::link).
struct Link {
    explicit Link(asio::io_context& io) : socket(io), readTimer(io), writeTimer(io), pauseTimer(io), ackTimer(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer readTimer;   // idle and unfinished-packet limits
    asio::steady_timer writeTimer;  // the queue's drain limit
    asio::steady_timer pauseTimer;  // pauses of a scripted split
    asio::steady_timer ackTimer;    // looks for the peer's acknowledgements (see pollAcks)
};

}  // namespace ggserver
