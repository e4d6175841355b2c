// The project's version-check web service and advertisement pictures, as a library.
//
// ggserver::WebServer answers HTTP/1.0 GET requests, one per connection, and closes the
// connection after the answer (the end of an HTTP/1.0 answer). One event-loop thread serves
// every connection; a request has a deadline for the whole of it, and the connections are
// capped per address and in all (WebConfig): when the table is full, the connection open
// longest is closed to make room, so slow peers cannot starve the others. It knows these
// paths:
//
//   /mobiczat.php?uin=..&ver=..&screen=..   the version check: answers the configured body,
//                                           "*OK" by default (any text: "*OK", "*OLD", "*ERR",
//                                           "*OKADV<picture address>@<link address>", ...)
//   /pictures/<name>                        a PNG picture added with addPicture(); the picture
//                                           "reklama.png" (176 x 200) exists from the start
//   /reklama                                a small HTML page, the default advertisement link
//   /metrics                                with WebConfig::metrics only: its text
//
// Anything else is answered 404. With WebConfig::versionCheck off only /metrics is served (the
// program's metrics address). Request lines ended by a bare line feed are accepted, as are
// CR LF ones. With WebConfig::recordRequests every request is kept so that a test can wait for
// it. For tests of the
// client's picture loader the picture answers can leave out their Content-Length header or
// carry a header longer than 1000 bytes (setPictureHeader()).
//
// Every public method is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ggserver {

// How picture answers shape their header.
enum class PictureHeader {
    normal,           // status line, Content-Type, Content-Length
    noContentLength,  // the same without Content-Length
    longHeader        // normal, plus a filler header line so that the header exceeds 1000 bytes
};

struct WebConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8075;  // 0 = a free port; port() tells which
    std::string versionReply = "*OK";
    // Receives one line per request. Never gets a password (none travels here).
    std::function<void(const std::string&)> log{};
    // Keep every request for requests() and waitForRequest(); off, nothing is kept.
    bool recordRequests = false;
    // The whole of a request (its head read, its answer written and read) must be done this
    // soon, or its connection is closed.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(5);
    // Connections open at once in all (0: a quarter of the descriptor limit at start(), at
    // least 64; a connection costs a descriptor and about a kilobyte). A newcomer to a full
    // table takes the place of the connection open longest, which is closed: a peer that
    // holds connections open without finishing them is the one that loses them.
    std::size_t maxConnections = 0;
    // Connections open at once from one address: a further one is closed at once.
    std::size_t maxPerAddress = 16;
    // Serve the version check, the pictures and the link page; off, only /metrics.
    bool versionCheck = true;
    // When set, GET /metrics answers its text in Prometheus's exposition format (called on
    // the loop's thread; it must not block).
    std::function<std::string()> metrics{};
};

struct WebRequest {
    std::string requestLine;  // without its line end, e.g. "GET /mobiczat.php?uin=1 HTTP/1.0"
    std::string method;
    std::string path;                           // the target up to "?"
    std::string query;                          // the text after "?", empty when none
    std::map<std::string, std::string> params;  // the query's key=value pairs, undecoded
    std::vector<std::string> headerLines;       // every line after the request line
};

class WebServer {
public:
    explicit WebServer(WebConfig config = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Throws std::system_error when the address cannot be bound.
    void start();
    void stop();  // idempotent; closes open connections and joins every thread
    std::uint16_t port() const;

    // The body of the version-check answer from now on.
    void setVersionReply(std::string body);
    // Serves `png` under /pictures/<name> (replacing a picture of that name).
    void addPicture(const std::string& name, std::vector<std::uint8_t> png);
    void setPictureHeader(PictureHeader mode);

    // "http://ADDRESS:PORT/pictures/<name>" and "http://ADDRESS:PORT/reklama".
    std::string pictureUrl(const std::string& name = "reklama.png") const;
    std::string linkUrl() const;
    // A version-check body announcing an advertisement: "*OKADV" (or "*OLDADV" when `old`),
    // the picture's address, "@", the link address.
    std::string advertisementReply(bool old = false, const std::string& pictureName = "reklama.png") const;

    // The connections open at once in all: WebConfig::maxConnections, or what start() made of 0.
    std::size_t maxConnections() const;
    // The web side's figures in Prometheus's text exposition format: requests answered,
    // connections turned away (per address, no descriptor left) and closed for a newcomer.
    std::string metricsText() const;

    std::vector<WebRequest> requests() const;
    // Waits for a request whose path is `path`, among the requests from index `from` on.
    std::optional<WebRequest> waitForRequest(const std::string& path, std::chrono::milliseconds timeout,
                                             std::size_t from = 0);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A PNG file of an 8-bit palette image: `palette` holds RGB triples (at most 256), `pixels`
// one palette index per pixel, row by row. The picture data is stored uncompressed (deflate
// stored blocks), with the CRC and Adler checksums the format asks for.
std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& palette,
                                    const std::vector<std::uint8_t>& pixels);

// The built-in advertisement picture: 176 x 200 pixels, small enough (well under 50 kB with
// its HTTP header) for the client's answer buffer.
std::vector<std::uint8_t> advertisementPicture();

}  // namespace ggserver
