/*
 * Stands in for the Windows module loader: LoadLibraryA, GetProcAddress and FreeLibrary use one
 * mutex-guarded table of named entry-point sets, matched without regard to ASCII case and starting
 * with wsock32.dll. registerModule, unregisterModule and ModuleOverride change what a name finds
 * without touching handles already given out.
 */
#include "Modules.h"

#include "AsciiCase.h"
#include "Winsock.h"

#include <algorithm>
#include <mutex>

namespace kestrel::platform {

class Module {
public:
    explicit Module(EntryPoints entries) : Entries(std::move(entries)) {}
    const EntryPoints Entries;
    // Loads not yet matched by a FreeLibrary; changed only under the table's lock.
    int References = 0;
};

namespace {

class ModuleTable {
public:
    static ModuleTable& instance() {
        static ModuleTable table;
        return table;
    }

    std::mutex Lock;
    std::map<std::string, std::shared_ptr<Module>, std::less<>> Registered;
    // A loaded module stays alive here even when the table entry is replaced,
    // so a handle never dangles while it holds references.
    std::map<Module*, std::shared_ptr<Module>> Loaded;

private:
    ModuleTable() {
        Registered.emplace("wsock32.dll", std::make_shared<Module>(winsock::entryPoints()));
    }
};

// Swaps the table entry for `name`; null means no module of that name.
std::shared_ptr<Module> exchange(std::string_view name, std::shared_ptr<Module> module) {
    ModuleTable& table = ModuleTable::instance();
    std::lock_guard lock(table.Lock);
    // Keys are stored folded, so "WSOCK32.DLL" and "wsock32.dll" find the same entry.
    std::string key = foldAsciiCase(name);
    std::shared_ptr<Module> previous;
    auto found = table.Registered.find(key);
    if (found != table.Registered.end()) {
        previous = std::move(found->second);
        table.Registered.erase(found);
    }
    if (module)
        table.Registered.emplace(std::move(key), std::move(module));
    return previous;
}

} // namespace

HMODULE LoadLibraryA(const char* name) {
    if (name == nullptr)
        return nullptr;
    ModuleTable& table = ModuleTable::instance();
    std::lock_guard lock(table.Lock);
    auto found = table.Registered.find(foldAsciiCase(name));
    if (found == table.Registered.end())
        return nullptr;
    Module* module = found->second.get();
    ++module->References;
    // Each load raises the count, but emplace adds the keep-alive only once, as a second load
    // finds the pointer already there.
    table.Loaded.emplace(module, found->second);
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (name == nullptr)
        return nullptr;
    ModuleTable& table = ModuleTable::instance();
    std::lock_guard lock(table.Lock);
    // A handle counts only while in Loaded, so one never issued or freed to zero references finds
    // nothing.
    if (table.Loaded.count(module) == 0)
        return nullptr;
    auto entry = module->Entries.find(std::string_view(name));
    return entry == module->Entries.end() ? nullptr : entry->second;
}

BOOL FreeLibrary(HMODULE module) {
    ModuleTable& table = ModuleTable::instance();
    std::lock_guard lock(table.Lock);
    auto found = table.Loaded.find(module);
    if (found == table.Loaded.end())
        return 0;
    // At zero the keep-alive goes; the Module lives on only if a table entry still holds it.
    if (--module->References == 0)
        table.Loaded.erase(found);
    return 1;
}

void registerModule(std::string_view name, EntryPoints entries) {
    exchange(name, std::make_shared<Module>(std::move(entries)));
}

void unregisterModule(std::string_view name) {
    exchange(name, nullptr);
}

int moduleReferenceCount(std::string_view name) {
    ModuleTable& table = ModuleTable::instance();
    std::lock_guard lock(table.Lock);
    auto found = table.Registered.find(foldAsciiCase(name));
    // Counts the module the name finds now: while an override is in force, that is the override's
    // module, not the one it hid.
    return found == table.Registered.end() ? 0 : found->second->References;
}

ModuleOverride::ModuleOverride(std::string_view name)
    : m_name(name), m_previous(exchange(name, nullptr)) {}

ModuleOverride::ModuleOverride(std::string_view name, EntryPoints entries)
    : m_name(name), m_previous(exchange(name, std::make_shared<Module>(std::move(entries)))) {}

// Puts back what the name found before; when it found nothing, exchange with null just removes the
// override's entry.
ModuleOverride::~ModuleOverride() {
    exchange(m_name, std::move(m_previous));
}

} // namespace kestrel::platform
