/*
 * Keeps one process-wide table that maps ASCII-case-folded ProgIDs to server factories. A mutex
 * guards the table, and it is seeded with the spreadsheet server on first use.
 * registerAutomationServer and AutomationServerOverride both go through exchange, which hands back
 * the factory it displaced so that an override can restore it later. CreateOleObject copies the
 * factory out under the lock, then calls it, and turns a missing factory or a null object into
 * EOleError.
 */
#include "Automation.h"

#include "AsciiCase.h"
#include "SpreadsheetServer.h"

#include <map>
#include <mutex>

namespace kestrel::platform {
namespace {

class ServerTable {
public:
    // A function-local static: built on the first call, with construction that the language makes
    // thread-safe.
    static ServerTable& instance() {
        static ServerTable table;
        return table;
    }

    // Swaps the ProgID's factory; an empty one means no server.
    AutomationServerFactory exchange(std::string_view progId, AutomationServerFactory factory) {
        std::lock_guard lock(m_lock);
        // Folding makes "excel.application" and "Excel.Application" share one entry.
        std::string key = foldAsciiCase(progId);
        AutomationServerFactory previous;
        auto found = m_servers.find(key);
        // Erasing first lets an empty factory leave no entry at all, so find() then yields an
        // empty factory.
        if (found != m_servers.end()) {
            previous = std::move(found->second);
            m_servers.erase(found);
        }
        if (factory)
            m_servers.emplace(std::move(key), std::move(factory));
        return previous;
    }

    AutomationServerFactory find(std::string_view progId) {
        std::lock_guard lock(m_lock);
        auto found = m_servers.find(foldAsciiCase(progId));
        // Returns a copy so the caller can run the factory after the lock is released.
        return found == m_servers.end() ? AutomationServerFactory() : found->second;
    }

private:
    ServerTable() { m_servers.emplace(foldAsciiCase(SpreadsheetProgId), createSpreadsheetServer); }

    std::mutex m_lock;
    std::map<std::string, AutomationServerFactory, std::less<>> m_servers;
};

} // namespace

void registerAutomationServer(std::string_view progId, AutomationServerFactory factory) {
    ServerTable::instance().exchange(progId, std::move(factory));
}

DispatchRef CreateOleObject(std::string_view progId) {
    // The factory runs outside the table's lock, so a server may create others.
    AutomationServerFactory factory = ServerTable::instance().find(progId);
    if (!factory)
        throw EOleError("Cannot create the automation object \"" + std::string(progId) +
                        "\": no server is registered for that class");
    DispatchRef object = factory();
    if (object == nullptr)
        throw EOleError("Cannot create the automation object \"" + std::string(progId) +
                        "\": its server made no object");
    return object;
}

// With no previous server, m_previous stays empty, and the destructor then removes the ProgID
// again.
AutomationServerOverride::AutomationServerOverride(std::string_view progId)
    : m_progId(progId), m_previous(ServerTable::instance().exchange(progId, nullptr)) {}

AutomationServerOverride::AutomationServerOverride(std::string_view progId,
                                                   AutomationServerFactory factory)
    : m_progId(progId), m_previous(ServerTable::instance().exchange(progId, std::move(factory))) {}

// Overrides of one ProgID restore correctly only when destroyed in reverse order of construction,
// since each holds what the one before it put in place.
AutomationServerOverride::~AutomationServerOverride() {
    ServerTable::instance().exchange(m_progId, std::move(m_previous));
}

} // namespace kestrel::platform
