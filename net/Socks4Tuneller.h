#pragma once

#include "Tuneller.h"

#include <optional>

namespace kestrel {

// SOCKS 4: the target's address is resolved on this machine. A refusal
// leaves the socket connected to the proxy.
class tSocks4Tuneller : public tTuneller {
public:
    using tTuneller::tTuneller;

    bool Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                 bool carriedFlag) override;
    bool Bind(tTCPSocket& socket, const std::string& host, ws::u_short port,
              bool carriedFlag) override;

protected:
    // The request for the command; none when the target cannot be named in it.
    virtual std::optional<std::string> BuildRequest(std::uint8_t command, const std::string& host,
                                                    ws::u_short port) const;

private:
    bool exchange(tTCPSocket& socket, std::uint8_t command, const std::string& host,
                  ws::u_short port, bool carriedFlag);
};

// SOCKS 4A: the proxy resolves the target's name, whatever it looks like.
class tSocks4ATuneller : public tSocks4Tuneller {
public:
    using tSocks4Tuneller::tSocks4Tuneller;

protected:
    std::optional<std::string> BuildRequest(std::uint8_t command, const std::string& host,
                                            ws::u_short port) const override;
};

} // namespace kestrel
