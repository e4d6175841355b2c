// The version-check web service: one HTTP/1.0 request per connection, answered and closed.
// See web_server.h for the paths it knows.
#include "web_server.h"

#include "tcp_service.h"

#include <sys/socket.h>
#include <condition_variable>
#include <mutex>

namespace ggserver {

namespace {

constexpr std::size_t kMaxRequest = 8192;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr std::string_view kVersionPath = "/mobiczat.php";
constexpr std::string_view kPicturePrefix = "/pictures/";
constexpr std::string_view kLinkPath = "/reklama";

// Splits the request head into lines, accepting LF and CR LF line ends.
std::vector<std::string> headLines(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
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
    std::size_t sp2 = r.requestLine.find(' ', sp1 + 1);
    r.method = r.requestLine.substr(0, sp1);
    std::string target = r.requestLine.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    std::size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) {
        r.query = target.substr(q + 1);
        std::size_t start = 0;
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

struct WebServer::Impl {
    explicit Impl(WebConfig c) : config(std::move(c)) {}

    WebConfig config;
    net::TcpService service;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::vector<std::uint8_t>> pictures;
    PictureHeader pictureHeader = PictureHeader::normal;
    std::vector<WebRequest> requests;

    void log(const std::string& line) const {
        if (config.log) config.log(line);
    }
    std::string baseUrl() const { return "http://" + config.address + ":" + std::to_string(service.port()); }
    void serve(int fd);
    std::string respond(const WebRequest& r);
};

void WebServer::Impl::serve(int fd) {
    try {
        std::string head;
        char buffer[1024];
        // Read up to the empty line that ends the request head.
        while (head.find("\n\n") == std::string::npos && head.find("\r\n\r\n") == std::string::npos) {
            if (head.size() > kMaxRequest) {
                log("web: request head too long, closing");
                return;
            }
            long n = net::readSome(fd, buffer, sizeof buffer, kRequestTimeout);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        auto request = parseRequest(head);
        std::string reply = request ? respond(*request) : answer("400 Bad Request", "text/plain", "bad request\n");
        net::writeAll(fd, reply.data(), reply.size());
        ::shutdown(fd, SHUT_WR);
        // Let the client read the answer to its end before the socket goes.
        while (net::readSome(fd, buffer, sizeof buffer, std::chrono::seconds(2)) > 0) {}
    } catch (const std::exception& e) {
        log(std::string("web: request ended by an error: ") + e.what());
    }
}

std::string WebServer::Impl::respond(const WebRequest& r) {
    std::string versionBody;
    std::optional<std::vector<std::uint8_t>> picture;
    PictureHeader mode;
    {
        std::lock_guard lock(mutex);
        if (config.recordRequests) {
            requests.push_back(r);
            changed.notify_all();
        }
        versionBody = config.versionReply;
        mode = pictureHeader;
        if (r.path.starts_with(kPicturePrefix))
            if (auto it = pictures.find(r.path.substr(kPicturePrefix.size())); it != pictures.end())
                picture = it->second;
    }
    log("web: " + r.requestLine);
    if (r.method != "GET") return answer("405 Method Not Allowed", "text/plain", "only GET\n");
    if (r.path == kVersionPath) return answer("200 OK", "text/plain; charset=windows-1250", versionBody);
    if (r.path == kLinkPath)
        return answer("200 OK", "text/html; charset=utf-8",
                      "<html><body><h1>Mobiczat</h1><p>Reklama serwera Mobiczat.</p></body></html>\n");
    if (picture) {
        std::string body(picture->begin(), picture->end());
        std::string filler;
        if (mode == PictureHeader::longHeader) filler = "X-Filler: " + std::string(1100, 'x') + "\r\n";
        return answer("200 OK", "image/png", body, mode != PictureHeader::noContentLength, filler);
    }
    return answer("404 Not Found", "text/plain", "not found\n");
}

WebServer::WebServer(WebConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
    impl_->pictures["reklama.png"] = advertisementPicture();
}

WebServer::~WebServer() {
    stop();
}

void WebServer::start() {
    impl_->service.start(
        impl_->config.address, impl_->config.port, [this](int fd) { impl_->serve(fd); },
        [this](const std::string& line) { impl_->log(line); });
    impl_->log("web server listening on " + impl_->config.address + ":" + std::to_string(port()));
}

void WebServer::stop() {
    impl_->service.stop();
}

std::uint16_t WebServer::port() const {
    return impl_->service.port();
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
    return std::string(old ? "*OLDADV" : "*OKADV") + pictureUrl(pictureName) + "@" + linkUrl();
}

std::vector<WebRequest> WebServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::optional<WebRequest> WebServer::waitForRequest(const std::string& path, std::chrono::milliseconds timeout,
                                                    std::size_t from) {
    std::unique_lock lock(impl_->mutex);
    std::optional<WebRequest> found;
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
