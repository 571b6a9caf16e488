/*
 * Checks the module functions: LoadLibraryA finds a module by name without regard to case,
 * GetProcAddress finds its entry points by exact name, and FreeLibrary drops a counted reference.
 * ModuleOverride puts a module in place, or hides it when given no entry list, for as long as the
 * object lives, and restores what was there when it ends, nested ones in turn. registerModule and
 * unregisterModule do the same without a scope. toEntryPoint and fromEntryPoint turn plain
 * function pointers into entries and back, so a test can call what GetProcAddress returns.
 */
#include "platform/Modules.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// Two functions with different results, so a test can tell which override's entry point
// GetProcAddress handed back.
int answer() {
    return 42;
}
int refuse() {
    return -1;
}

using IntFunction = int (*)();

TEST(ModulesTest, FindsTheSocketsModuleWithoutRegardToCase) {
    // Each spelling must give a handle, and each handle is freed at once so the module's reference
    // count ends where it started.
    for (const char* name : {"wsock32.dll", "WSOCK32.DLL", "WSock32.Dll"}) {
        HMODULE module = LoadLibraryA(name);
        EXPECT_NE(module, nullptr) << name;
        EXPECT_NE(FreeLibrary(module), 0) << name;
    }
}

TEST(ModulesTest, UnknownModuleGivesNoHandle) {
    EXPECT_EQ(LoadLibraryA("no-such-module.dll"), nullptr);
    // A null name counts as an unknown module and gives no handle.
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(ModulesTest, EntryPointNamesAreMatchedExactly) {
    // The override registers the name in lower case and the load spells it in upper case, while
    // the lookups of answer and Missing show that entry names get no such leniency.
    ModuleOverride standIn("fake.dll", {{"Answer", toEntryPoint(&answer)}});
    HMODULE module = LoadLibraryA("FAKE.dll");
    ASSERT_NE(module, nullptr);
    FARPROC entry = GetProcAddress(module, "Answer");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(fromEntryPoint<IntFunction>(entry)(), 42);
    EXPECT_EQ(GetProcAddress(module, "answer"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    FreeLibrary(module);
}

TEST(ModulesTest, ModuleWithoutEntryPointsLoadsButBindsNothing) {
    // An empty entry list still lets the module load but hides its usual sockets entries while the
    // override lives.
    ModuleOverride empty("wsock32.dll", {});
    HMODULE module = LoadLibraryA("wsock32.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name : {"socket", "connect", "WSAStartup"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
}

TEST(ModulesTest, MissingModuleComesBackWhenTheOverrideEnds) {
    {
        // With no entry list at all the module cannot be loaded, in any case spelling, until this
        // scope ends.
        ModuleOverride missing("wsock32.dll");
        EXPECT_EQ(LoadLibraryA("WSOCK32.DLL"), nullptr);
    }
    HMODULE module = LoadLibraryA("wsock32.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "socket"), nullptr);
    FreeLibrary(module);
}

TEST(ModulesTest, NestedOverridesRestoreInTurn) {
    ModuleOverride outer("nested.dll", {{"Call", toEntryPoint(&answer)}});
    {
        // The inner override names the same module in other case; ending it brings back the outer
        // override's entry, not the module's usual state.
        ModuleOverride inner("NESTED.DLL", {{"Call", toEntryPoint(&refuse)}});
        HMODULE module = LoadLibraryA("nested.dll");
        EXPECT_EQ(fromEntryPoint<IntFunction>(GetProcAddress(module, "Call"))(), -1);
        FreeLibrary(module);
    }
    HMODULE module = LoadLibraryA("nested.dll");
    EXPECT_EQ(fromEntryPoint<IntFunction>(GetProcAddress(module, "Call"))(), 42);
    FreeLibrary(module);
}

TEST(ModulesTest, LoadedHandleKeepsItsEntriesWhenTheModuleIsReplaced) {
    // registerModule has no scope, so the test must call unregisterModule itself; the handle
    // loaded before the override keeps resolving to answer while the override is in force.
    registerModule("kept.dll", {{"Call", toEntryPoint(&answer)}});
    HMODULE before = LoadLibraryA("kept.dll");
    {
        ModuleOverride failing("kept.dll", {{"Call", toEntryPoint(&refuse)}});
        EXPECT_EQ(fromEntryPoint<IntFunction>(GetProcAddress(before, "Call"))(), 42);
    }
    FreeLibrary(before);
    unregisterModule("kept.dll");
    // Once unregistered, the module's name no longer loads at all.
    EXPECT_EQ(LoadLibraryA("kept.dll"), nullptr);
}

TEST(ModulesTest, ReferencesAreCountedAndAFreedHandleStopsWorking) {
    ModuleOverride counted("counted.dll", {{"Call", toEntryPoint(&answer)}});
    HMODULE first = LoadLibraryA("counted.dll");
    HMODULE second = LoadLibraryA("Counted.dll");
    // Two loads in different spellings share one handle; each FreeLibrary drops the count by one,
    // and at zero the handle resolves nothing and a further FreeLibrary reports failure with 0.
    EXPECT_EQ(first, second);
    EXPECT_EQ(moduleReferenceCount("counted.dll"), 2);
    EXPECT_NE(FreeLibrary(first), 0);
    EXPECT_EQ(moduleReferenceCount("counted.dll"), 1);
    EXPECT_NE(GetProcAddress(second, "Call"), nullptr);
    EXPECT_NE(FreeLibrary(second), 0);
    EXPECT_EQ(moduleReferenceCount("counted.dll"), 0);
    EXPECT_EQ(GetProcAddress(second, "Call"), nullptr);
    EXPECT_EQ(FreeLibrary(second), 0);
}

TEST(ModulesTest, FreeingAHandleThatWasNeverLoadedFails) {
    // A null handle was never loaded, so freeing it fails and it resolves no entry.
    EXPECT_EQ(FreeLibrary(nullptr), 0);
    EXPECT_EQ(GetProcAddress(nullptr, "socket"), nullptr);
}

} // namespace
} // namespace kestrel::platform
