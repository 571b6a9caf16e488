#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kestrel::platform {

// Run-time binding of a module's entry points by name. There are no shared
// libraries to load: every module is built in, and the table maps a module name
// (matched without regard to letter case, as Windows does) to its entry points.

class Module;

using HMODULE = Module*;
using BOOL = int;

// The generic entry-point type: GCC lets a function pointer pass through
// void (*)() and back without a cast-function-type warning.
using FARPROC = void (*)();

// Entry-point names are matched exactly, as GetProcAddress does.
using EntryPoints = std::map<std::string, FARPROC, std::less<>>;

template <class Function> FARPROC toEntryPoint(Function* function) {
    return reinterpret_cast<FARPROC>(function);
}

// Converts a bound entry back to the signature the caller knows it has.
template <class FunctionPointer> FunctionPointer fromEntryPoint(FARPROC entry) {
    return reinterpret_cast<FunctionPointer>(entry);
}

// A handle for the named module, null when no module of that name exists. Each
// successful load adds one to the module's reference count.
HMODULE LoadLibraryA(const char* name);

// The named entry of a loaded module, null when the module lacks it or the
// handle is not that of a loaded module.
FARPROC GetProcAddress(HMODULE module, const char* name);

// Takes one reference away; the handle stops working when none is left.
// Nonzero on success, 0 for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);

// Puts a module into the table, replacing one of the same name. Handles that
// are already loaded keep the entry points they were loaded with.
void registerModule(std::string_view name, EntryPoints entries);

// Takes a module out of the table; later loads of that name give null.
void unregisterModule(std::string_view name);

// How many loads of the named module have not been freed yet.
int moduleReferenceCount(std::string_view name);

// Puts a stand-in module (or its absence) in place of the named one for the
// lifetime of this object, then restores what was there before. Tests use it
// for a missing module, one that lacks entry points, or one whose calls fail.
class ModuleOverride {
public:
    // The named module is missing.
    explicit ModuleOverride(std::string_view name);
    // The named module has exactly these entry points.
    ModuleOverride(std::string_view name, EntryPoints entries);
    ~ModuleOverride();
    ModuleOverride(const ModuleOverride&) = delete;
    ModuleOverride& operator=(const ModuleOverride&) = delete;

private:
    std::string m_name;
    std::shared_ptr<Module> m_previous;
};

} // namespace kestrel::platform
