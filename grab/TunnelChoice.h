#pragma once

#include "Settings.h"

#include "net/Tuneller.h"

#include <memory>

namespace kestrel {

// The tunnel the proxy settings ask for, made from their server, port, user
// name and password; none for a direct connection (kind 0 or any unknown one).
std::unique_ptr<tTuneller> CreateTunnel(const ProxySettings& proxy);

// The proxy settings as they are stored now, read afresh each call so that a
// change applies from the next fetch: for kestrel-cli, which has no settings
// of its own. A window passes its own instead, which the store may not be
// able to hold.
ProxySettings StoredProxySettings();

} // namespace kestrel
