// The libgadu user of the mixed tests, behind a face that needs no libgadu header: the
// program's own headers stand in for the system's sockets, which libgadu's header brings in,
// so the two never meet in one file (peer.cpp holds the libgadu side).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mixed {

struct PeerSide;

class FinchPeer {
public:
    // Logs in to 127.0.0.1:port with finch's features (protocol 0: libgadu's default, 11),
    // available with `description` (UTF-8); false when the login failed.
    FinchPeer(std::uint16_t port, std::uint32_t uin, const std::string& password, int protocol,
              const std::string& description);
    ~FinchPeer();
    bool loggedIn() const;
    void watch(std::uint32_t uin);
    // The description of `uin` once it is seen with the status "available with a description".
    std::optional<std::string> waitAvailableWithDescription(std::uint32_t uin);
    std::optional<std::string> waitMessageFrom(std::uint32_t uin);
    void send(std::uint32_t to, const std::string& utf8);
    // The delivery status of the next acknowledgement.
    std::optional<int> waitAck();
    // Puts `utf8` as the stored contact list: the old form (0x16) when `format` is 0, else
    // the newer one (0x40) in that format on version 0; true once the server took it.
    bool putList(int format, const std::string& utf8);

private:
    std::unique_ptr<PeerSide> side_;
    bool loggedIn_ = false;
};

}  // namespace mixed
