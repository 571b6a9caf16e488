#pragma once

#include "Tuneller.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// SOCKS 5 (RFC 1928) with the username/password method of RFC 1929. Every
// failure once the proxy was reached closes the socket.
class tSocks5Tuneller : public tTuneller {
public:
    // Writes a method's sub-negotiation request into the buffer and reports its
    // length; a length of 0 when the request does not fit or cannot be built.
    using MethodBuilder = void (*)(std::uint8_t* buffer, std::int32_t capacity,
                                   const std::string& user, const std::string& password,
                                   std::int32_t& length);
    struct Method {
        std::int32_t Id;
        MethodBuilder Build;
    };

    // Offers the username/password method besides "no authentication".
    tSocks5Tuneller(const std::string& server, std::int32_t port, std::string user,
                    std::string password);

    bool Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                 bool carriedFlag) override;
    bool Bind(tTCPSocket& socket, const std::string& host, ws::u_short port,
              bool carriedFlag) override;

    // Offers one more method, after those added before; nothing without a
    // builder, or once the greeting's one-byte count is full.
    void AddMethod(std::int32_t id, MethodBuilder builder);

    // The RFC 1929 username/password request.
    static void BuildUserPassRequest(std::uint8_t* buffer, std::int32_t capacity,
                                     const std::string& user, const std::string& password,
                                     std::int32_t& length);

    // Where the proxy's side of the last tunnel is bound.
    ws::u_long BoundAddr = ws::INADDR_NONE; // network order; an address reply only
    std::string BoundHost;                  // dotted, or the name the proxy gave
    std::int32_t BoundPort = 0;             // host order
    std::vector<Method> Methods;

private:
    bool exchange(tTCPSocket& socket, std::uint8_t command, const std::string& host,
                  ws::u_short port, bool carriedFlag);
    bool fail(tTCPSocket& socket, std::int32_t code);
    bool readReply(tTCPSocket& socket, std::uint8_t* reply);
    void readBoundAddress(const std::uint8_t* reply);
};

} // namespace kestrel
