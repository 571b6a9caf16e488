/*
 * Builds the HTTP/1.0 GET request text from a page address's path and host, each header line ended
 * by CR LF.
 */
#include "PageRequest.h"

namespace kestrel {

std::string BuildPageRequest(const PageAddress& address) {
    std::string request;
    request.append("GET ").append(address.Path).append(" HTTP/1.0\r\n");
    request.append("Content-Type: application/x-www-form-urlencoded\r\n");
    request.append("Host: ").append(address.Host).append("\r\n");
    request.append("Connection: Keep-Alive\r\n");
    request.append("Accept-Language: en\r\n");
    request.append("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n");
    // The empty line ends the header; a GET sends no body after it.
    request.append("\r\n");
    return request;
}

} // namespace kestrel
