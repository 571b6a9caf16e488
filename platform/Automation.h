#pragma once

#include "DispatchObject.h"
#include "OleError.h"
#include "OleVariant.h"

#include <functional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// Late-bound automation: servers registered by ProgID (matched without regard
// to ASCII letter case) hand out application objects. "Excel.Application" is
// registered from the start (SpreadsheetServer.h).

// Makes a new application object of a server.
using AutomationServerFactory = std::function<DispatchRef()>;

// Puts a server in place under the ProgID, replacing one of the same ProgID; an
// empty factory takes the ProgID's server away.
void registerAutomationServer(std::string_view progId, AutomationServerFactory factory);

// A new application object of the ProgID's server. A ProgID without a server
// throws EOleError naming it, as a failed object creation does.
DispatchRef CreateOleObject(std::string_view progId);

// Puts another server (or none) in place of the ProgID's for the lifetime of
// this object, then restores what was there before.
class AutomationServerOverride {
public:
    // No server answers for the ProgID.
    explicit AutomationServerOverride(std::string_view progId);
    AutomationServerOverride(std::string_view progId, AutomationServerFactory factory);
    ~AutomationServerOverride();
    AutomationServerOverride(const AutomationServerOverride&) = delete;
    AutomationServerOverride& operator=(const AutomationServerOverride&) = delete;

private:
    std::string m_progId;
    AutomationServerFactory m_previous;
};

} // namespace kestrel::platform
