// The version-check web service: one HTTP/1.0 request per connection, answered and closed.
// See web_server.h for the paths it knows.
//
// One thread runs an event loop (standalone Asio) over every connection, as the Gadu-Gadu side
// does: no connection has a thread to hold. Each request has one deadline for all of it
// (reading the head, writing the answer, the peer reading it), so dripping a byte at a time
// buys nothing. At most WebConfig::maxPerAddress connections from one address are open
// (further ones are closed at once), and at most WebConfig::maxConnections in all: a newcomer
// to a full table closes the connection open longest. An honest request is read and answered
// in a round trip, so the oldest connections are those of peers that drip their requests or
// never read their answers; newcomers get in however many of those there are. Out of
// descriptors, a caller is answered 503 on the reserved one and closed.
#include "web_server.h"

#include "metrics.h"
#include "tcp_service.h"

#include <asio.hpp>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ggserver {

namespace {

constexpr std::size_t kMaxRequest = 8192;
constexpr std::string_view kVersionPath = "/mobiczat.php";
constexpr std::string_view kPicturePrefix = "/pictures/";
constexpr std::string_view kLinkPath = "/reklama";
constexpr std::string_view kMetricsPath = "/metrics";
// To a caller turned away for want of descriptors.
constexpr std::string_view kBusyAnswer =
    "HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
    "close\r\n\r\nbusy\n";

// Splits the request head into lines, accepting LF and CR LF line ends.
std::vector<std::string> headLines(const std::string& head) {
    // An empty line ends the loop, so bytes after the head never become header lines. A head that
    // begins with an empty line gives no lines at all, which parseRequest turns into a 400 answer.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        // A last line without a line feed still counts; start then becomes head.size() + 1, which
        // ends the loop.
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<WebRequest> parseRequest(const std::string& head) {
    auto lines = headLines(head);
    if (lines.empty()) return std::nullopt;
    WebRequest r;
    r.requestLine = lines[0];
    r.headerLines.assign(lines.begin() + 1, lines.end());
    std::size_t sp1 = r.requestLine.find(' ');
    if (sp1 == std::string::npos) return std::nullopt;
    // The version after the target may be absent: the target then runs to the end of the line. For
    // "GET /mobiczat.php?uin=1 HTTP/1.0", sp1 is 3 and sp2 is 23, so the target is the 19
    // characters from index 4, and its "?" is at 13.
    std::size_t sp2 = r.requestLine.find(' ', sp1 + 1);
    r.method = r.requestLine.substr(0, sp1);
    std::string target = r.requestLine.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    std::size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) {
        r.query = target.substr(q + 1);
        std::size_t start = 0;
        // Cuts the query at each "&". "uin=1&ver&uin=2" is cut at 5, 9 and its end, 15; start then
        // becomes 16 and the loop ends. The result is ver with an empty value and uin as "2",
        // since a repeated key keeps its last value. Only the first "=" splits a pair, so "a=b=c"
        // gives a the value "b=c". Empty pairs are skipped.
        while (start <= r.query.size()) {
            std::size_t amp = r.query.find('&', start);
            if (amp == std::string::npos) amp = r.query.size();
            std::string pair = r.query.substr(start, amp - start);
            std::size_t eq = pair.find('=');
            if (!pair.empty()) r.params[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            start = amp + 1;
        }
    }
    return r;
}

// Builds the whole answer as one string. extraHeader goes in as it is, so it must be empty or
// whole header lines, each with its CR LF. Without a length the client learns the end of the body
// from the close of the connection.
std::string answer(std::string_view statusLine, std::string_view contentType, std::string_view body,
                   bool withLength = true, std::string_view extraHeader = {}) {
    std::string a = "HTTP/1.0 ";
    a += statusLine;
    a += "\r\nServer: mobiczat-server\r\nContent-Type: ";
    a += contentType;
    a += "\r\n";
    if (withLength) a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    a += extraHeader;
    a += "Connection: close\r\n\r\n";
    a += body;
    return a;
}

}  // namespace

// One request: its socket, its deadline and the bytes read so far.
struct WebConnection;
using WebConnectionPtr = std::shared_ptr<WebConnection>;
// Kept alive by its place in Impl::live and by the handlers of its pending operations, each of
// which holds a WebConnectionPtr. The buffers given to Asio lie in here, so a handler that dropped
// its pointer could leave an operation writing into freed memory.
struct WebConnection {
    explicit WebConnection(asio::io_context& io) : socket(io), deadline(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    // The key counted in Impl::perAddress; finish() needs the same value to give the place back.
    std::uint32_t address = 0;
    std::list<WebConnectionPtr>::iterator place;  // in Impl::live
    bool finished = false;
    std::string head;
    // Empty until the request has been parsed and answered; the deadline's handler uses that to
    // tell an incomplete request from an answer not yet read to its end.
    std::string reply;
    char buffer[512];
};

struct WebServer::Impl {
    explicit Impl(WebConfig c) : config(std::move(c)) {}

    WebConfig config;
    // Declared ahead of the acceptor, the timers and the live connections, so that it is destroyed
    // after them: they all refer to it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    std::thread loop;
    std::uint16_t boundPort = 0;
    std::size_t tableSize = 0;  // WebConfig::maxConnections, or what start() made of 0
    // Loop thread only.
    std::list<WebConnectionPtr> live;  // the open connections, the one open longest first
    // An entry is dropped when its count returns to 0, so the map does not grow with every address
    // ever seen.
    std::unordered_map<std::uint32_t, std::size_t> perAddress;
    bool acceptFailing = false;
    net::DescriptorReserve reserve;
    std::size_t evictedUnlogged = 0;  // closed for newcomers since the last log line about it
    std::chrono::steady_clock::time_point evictionLogged{};

    Counter answered;
    Counter evicted;
    Counter refusedPerAddress;
    Counter refusedDescriptors;

    // Guards what callers' threads share with the loop: pictures, pictureHeader, requests and
    // config.versionReply. The rest of config is not changed after construction.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::vector<std::uint8_t>> pictures;
    PictureHeader pictureHeader = PictureHeader::normal;
    std::vector<WebRequest> requests;

    // Called on the loop's thread and, from start(), on the caller's, so config.log must bear
    // both. It is called without the mutex held.
    void log(const std::string& line) const {
        if (config.log) config.log(line);
    }
    std::string baseUrl() const { return "http://" + config.address + ":" + std::to_string(boundPort); }
    void accept();
    void begin(asio::ip::tcp::socket socket);
    // Closes the connection open longest, for a newcomer to the full table.
    void evictOldest();
    void readHead(const WebConnectionPtr& c);
    void drain(const WebConnectionPtr& c);
    void finish(const WebConnectionPtr& c);
    std::string respond(const WebRequest& r);
};

// Keeps one accept pending: each path through the handler except the first return leads to another
// accept(), at once or after a wait. Were a path to miss it, the server would take no more
// callers.
void WebServer::Impl::accept() {
    acceptor.async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
        // stop() may close the acceptor when this handler is already queued with a good result;
        // is_open() catches that case, which the error code does not show.
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors && reserve.turnAway(acceptor.native_handle(), kBusyAnswer)) {
            refusedDescriptors.add();
            if (std::size_t n = reserve.report())
                log("web: out of descriptors (the limit is " + std::to_string(net::descriptorLimit()) + "): " +
                    std::to_string(n) + (n == 1 ? " caller" : " callers") + " answered 503 and closed");
            accept();
            return;
        }
        if (ec == asio::error::no_descriptors && reserve.held()) {
            // Nobody to turn away yet (see DescriptorReserve::turnAway): wait for a caller.
            acceptor.async_wait(asio::socket_base::wait_read, [this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        if (ec) {
            // Out of memory, or of descriptors with the reserve gone: logged once, tried again
            // after a pause.
            if (!acceptFailing) log("web: accept failed: " + ec.message() + "; retrying");
            acceptFailing = true;
            acceptPause.expires_after(std::chrono::milliseconds(500));
            acceptPause.async_wait([this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        // Ends the run of failures, so that the next one is logged again.
        acceptFailing = false;
        begin(std::move(socket));
        accept();
    });
}

void WebServer::Impl::begin(asio::ip::tcp::socket socket) {
    std::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    // A peer whose address cannot be read is counted under 0, together with others like it.
    std::uint32_t address = !ec && peer.address().is_v4() ? peer.address().to_v4().to_uint() : 0;
    if (perAddress[address] >= config.maxPerAddress) {
        // The lookup above creates a missing entry with 0. That passes the test only when
        // maxPerAddress is 0, and the new entry must then go again, as no finish() will remove it.
        if (perAddress[address] == 0) perAddress.erase(address);
        refusedPerAddress.add();
        socket.close(ec);
        return;
    }
    // Must come before the insertion, so that live never exceeds tableSize. tableSize is at least
    // 1, so a full table has a front to evict.
    if (live.size() >= tableSize) evictOldest();
    auto c = std::make_shared<WebConnection>(io);
    c->socket = std::move(socket);
    c->address = address;
    // Looked up afresh, because evictOldest() may just have erased this address's entry.
    ++perAddress[address];
    c->place = live.insert(live.end(), c);
    c->deadline.expires_after(config.requestTimeout);
    // One timer covers reading, writing and draining, and is not set again between them. The
    // handler holds the connection that owns the timer; finish() cancels it, which releases that
    // hold early.
    c->deadline.async_wait([this, c](const std::error_code& e) {
        if (e) return;
        if (c->reply.empty()) log("web: request not complete in time, closing");
        finish(c);
    });
    readHead(c);
}

void WebServer::Impl::evictOldest() {
    // A copy, not a reference into the list: finish() erases the list's element and goes on using
    // the connection afterwards.
    WebConnectionPtr oldest = live.front();
    finish(oldest);
    evicted.add();
    ++evictedUnlogged;
    auto now = std::chrono::steady_clock::now();
    // At most one line a second. If 40 connections are evicted within a second of a line, they are
    // only counted, and the next eviction after that second reports 41.
    if (now - evictionLogged >= std::chrono::seconds(1)) {
        log("web: " + std::to_string(tableSize) + " connections open, the most at once: " +
            std::to_string(evictedUnlogged) + " of the longest open closed for newcomers");
        evictionLogged = now;
        evictedUnlogged = 0;
    }
}

void WebServer::Impl::readHead(const WebConnectionPtr& c) {
    c->socket.async_read_some(asio::buffer(c->buffer), [this, c](const std::error_code& ec, std::size_t n) {
        if (ec) {
            finish(c);
            return;
        }
        // The whole head is searched again after each read, since the empty line may be split
        // between two reads.
        c->head.append(c->buffer, n);
        // Read up to the empty line that ends the request head.
        if (c->head.find("\n\n") == std::string::npos && c->head.find("\r\n\r\n") == std::string::npos) {
            // Tested only while the head is incomplete. At exactly 8192 bytes reading goes on, and
            // one more read of up to 512 bytes may complete it, so a head of up to 8704 bytes is
            // still answered.
            if (c->head.size() > kMaxRequest) {
                log("web: request head too long, closing");
                finish(c);
                return;
            }
            readHead(c);
            return;
        }
        // An exception that left this handler would pass through io.run() and end the process.
        // Caught here, for instance from config.metrics, it costs only this connection.
        try {
            auto request = parseRequest(c->head);
            c->reply = request ? respond(*request) : answer("400 Bad Request", "text/plain", "bad request\n");
        } catch (const std::exception& e) {
            log("web: request ended by an error: " + logText(e.what()));
            finish(c);
            return;
        }
        // async_write does not copy the text, so it is sent from c->reply, which the captured
        // pointer keeps alive.
        asio::async_write(c->socket, asio::buffer(c->reply), [this, c](const std::error_code& e, std::size_t) {
            if (e) {
                finish(c);
                return;
            }
            std::error_code ignored;
            // Only the sending side is closed: the client sees the end of the answer, while
            // reading goes on in drain(). Closing a socket with unread input can reset the
            // connection and lose the end of the answer.
            c->socket.shutdown(asio::socket_base::shutdown_send, ignored);
            drain(c);
        });
    });
}

void WebServer::Impl::drain(const WebConnectionPtr& c) {
    // Let the client read the answer to its end (its close) before the socket goes, within
    // the request's deadline.
    c->socket.async_read_some(asio::buffer(c->buffer), [this, c](const std::error_code& ec, std::size_t) {
        if (ec)
            finish(c);
        else
            drain(c);
    });
}

// The one way out for a connection in the table, reached by errors, the deadline, eviction and
// stop(). Closing the socket makes pending operations end with an error, and their handlers call
// this again; the flag stops a second erase through an iterator no longer valid and a second
// decrement.
void WebServer::Impl::finish(const WebConnectionPtr& c) {
    if (c->finished) return;
    c->finished = true;
    live.erase(c->place);
    std::error_code ignored;
    c->deadline.cancel();
    c->socket.close(ignored);
    if (auto it = perAddress.find(c->address); it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

std::string WebServer::Impl::respond(const WebRequest& r) {
    std::string versionBody;
    std::optional<std::vector<std::uint8_t>> picture;
    PictureHeader mode;
    {
        // Copies what the answer needs and lets go of the mutex before logging, calling
        // config.metrics or building the answer, so setters wait only briefly and a later change
        // does not touch this answer.
        std::lock_guard lock(mutex);
        if (config.recordRequests) {
            // Recorded before the method and path are judged, so requests answered 405 or 404 are
            // kept too. A line that parseRequest rejects does not get here, and is not counted in
            // answered either.
            requests.push_back(r);
            changed.notify_all();
        }
        versionBody = config.versionReply;
        mode = pictureHeader;
        if (r.path.starts_with(kPicturePrefix))
            if (auto it = pictures.find(r.path.substr(kPicturePrefix.size())); it != pictures.end())
                picture = it->second;
    }
    log("web: " + logText(r.requestLine));
    answered.add();
    if (r.method != "GET") return answer("405 Method Not Allowed", "text/plain", "only GET\n");
    // Tested before versionCheck, so that metrics are served with the version check off. Without
    // config.metrics the path falls through to a 404.
    if (r.path == kMetricsPath && config.metrics) return answer("200 OK", Exposition::kContentType, config.metrics());
    if (!config.versionCheck) return answer("404 Not Found", "text/plain", "not found\n");
    if (r.path == kVersionPath) return answer("200 OK", "text/plain; charset=windows-1250", versionBody);
    if (r.path == kLinkPath)
        return answer("200 OK", "text/html; charset=utf-8",
                      "<html><body><h1>Mobiczat</h1><p>Reklama serwera Mobiczat.</p></body></html>\n");
    if (picture) {
        std::string body(picture->begin(), picture->end());
        std::string filler;
        // The filler line alone has 10 + 1100 + 2 = 1112 bytes.
        if (mode == PictureHeader::longHeader) filler = "X-Filler: " + std::string(1100, 'x') + "\r\n";
        return answer("200 OK", "image/png", body, mode != PictureHeader::noContentLength, filler);
    }
    return answer("404 Not Found", "text/plain", "not found\n");
}

WebServer::WebServer(WebConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
    impl_->pictures["reklama.png"] = advertisementPicture();
}

WebServer::~WebServer() {
    // Must precede the destruction of impl_: the loop's thread uses it, and destroying a joinable
    // std::thread ends the process.
    stop();
}

void WebServer::start() {
    if (impl_->loop.joinable()) return;
    asio::ip::tcp::endpoint where(asio::ip::make_address_v4(impl_->config.address), impl_->config.port);
    impl_->acceptor.open(where.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    std::error_code ec;
    impl_->acceptor.bind(where, ec);
    if (!ec) impl_->acceptor.listen(net::listenBacklog(), ec);
    if (ec) {
        // Closed again so that a later start() can open it.
        impl_->acceptor.close();
        throw std::system_error(ec,
                                "cannot listen on " + impl_->config.address + ":" + std::to_string(impl_->config.port));
    }
    // Asked of the socket, since with port 0 the system chooses the number.
    impl_->boundPort = impl_->acceptor.local_endpoint().port();
    // With 0 configured, a descriptor limit of 1024 gives 256 connections, and one of 200 gives 64
    // rather than 50.
    impl_->tableSize = impl_->config.maxConnections
                           ? impl_->config.maxConnections
                           : std::max<std::size_t>(64, net::descriptorLimit() / 4);
    // After a stop() the io_context stays stopped, and run() would return at once without this.
    impl_->io.restart();
    // Started before the thread exists, so the acceptor is not touched by two threads.
    impl_->accept();
    impl_->loop = std::thread([this] {
        auto work = asio::make_work_guard(impl_->io);
        impl_->io.run();
    });
    impl_->log(std::string(impl_->config.versionCheck ? "web server" : "metrics") + " listening on " +
               impl_->config.address + ":" + std::to_string(port()) + " (at most " +
               std::to_string(impl_->tableSize) + " connections at once, " +
               std::to_string(impl_->config.maxPerAddress) + " from one address)");
}

void WebServer::stop() {
    // Must not be called from the loop's own thread, as from the log or metrics callback: a thread
    // cannot join itself.
    if (!impl_->loop.joinable()) return;
    // The teardown runs on the loop's thread because live, perAddress and the sockets belong to
    // it.
    asio::post(impl_->io, [impl = impl_.get()] {
        std::error_code ec;
        impl->acceptor.close(ec);
        impl->acceptPause.cancel();
        // A copy, since finish() erases from live during the walk.
        std::vector<WebConnectionPtr> all(impl->live.begin(), impl->live.end());
        for (auto& c : all) impl->finish(c);
        impl->io.stop();
    });
    impl_->loop.join();
    impl_->loop = std::thread();
}

std::uint16_t WebServer::port() const {
    // 0 until start() has bound; the addresses built by pictureUrl() and linkUrl() hold this port,
    // so ask for them after start().
    return impl_->boundPort;
}

void WebServer::setVersionReply(std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->config.versionReply = std::move(body);
}

void WebServer::addPicture(const std::string& name, std::vector<std::uint8_t> png) {
    std::lock_guard lock(impl_->mutex);
    impl_->pictures[name] = std::move(png);
}

void WebServer::setPictureHeader(PictureHeader mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->pictureHeader = mode;
}

std::string WebServer::pictureUrl(const std::string& name) const {
    return impl_->baseUrl() + std::string(kPicturePrefix) + name;
}

std::string WebServer::linkUrl() const {
    return impl_->baseUrl() + std::string(kLinkPath);
}

std::string WebServer::advertisementReply(bool old, const std::string& pictureName) const {
    // Only builds the text; setVersionReply() puts it into use.
    return std::string(old ? "*OLDADV" : "*OKADV") + pictureUrl(pictureName) + "@" + linkUrl();
}

std::size_t WebServer::maxConnections() const {
    // 0 before the first start().
    return impl_->tableSize;
}

std::string WebServer::metricsText() const {
    Exposition e;
    e.counter("mobiczat_web_requests_total", "Requests of the web side answered.", impl_->answered.value());
    e.family("mobiczat_web_turned_away_total", "counter", "Web callers closed before their request was read.");
    e.sample("mobiczat_web_turned_away_total", static_cast<double>(impl_->refusedPerAddress.value()),
             "reason=\"per_address\"");
    e.sample("mobiczat_web_turned_away_total", static_cast<double>(impl_->refusedDescriptors.value()),
             "reason=\"descriptors\"");
    e.counter("mobiczat_web_evicted_total",
              "Web connections closed, the longest open first, to make room for newcomers to a full table.",
              impl_->evicted.value());
    return e.text();
}

std::vector<WebRequest> WebServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::optional<WebRequest> WebServer::waitForRequest(const std::string& path, std::chrono::milliseconds timeout,
                                                    std::size_t from) {
    std::unique_lock lock(impl_->mutex);
    std::optional<WebRequest> found;
    // The predicate runs before the first wait, so a request already recorded is found at once.
    // Taking requests().size() beforehand as `from` leaves older ones out. On timeout the result
    // is empty, as it is whenever recordRequests is off.
    impl_->changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < impl_->requests.size(); ++i)
            if (impl_->requests[i].path == path) {
                found = impl_->requests[i];
                return true;
            }
        return false;
    });
    return found;
}

}  // namespace ggserver
