/*
 * Loads and saves ProgramSettings under ProgramKey in the current user's hive, with the proxy user
 * name and password kept Base64-encoded there. LoadSettings checks the hive through storeProblem
 * before reading, then reads each value through readQuietly, so a RegistryError on one value
 * leaves only that field as it was. A mended hive's kept copy is recorded under DamagedCopyValue,
 * so later loads keep reporting it until SaveSettings writes that value empty.
 */
#include "Settings.h"

#include "GrabMessages.h"

#include "net/Base64.h"
#include "platform/Registry.h"

#include <algorithm>

namespace kestrel {

using platform::Hive;
using platform::HiveCheck;
using platform::RegistryError;
using platform::RegistryKey;

namespace {

// One value's read failing leaves that setting alone and the others unharmed.
template <class Read> void readQuietly(Read read) {
    // Only RegistryError is swallowed; any other exception reaches the caller.
    try {
        read();
    } catch (const RegistryError&) {
    }
}

// Where the copy of a damaged store is named until the settings are saved
// anew, so that every program that reads them learns of it.
constexpr const char* DamagedCopyValue = "DamagedCopy";

std::string damagedText(const std::string& copy) {
    return std::string(StoreDamagedText) + copy + StoreDamagedTextEnd;
}

// Mends a damaged store and remembers its copy in the program's key.
std::string storeProblem() {
    HiveCheck check = platform::checkHive(Hive::CurrentUser);
    if (check.state == HiveCheck::State::Unreadable)
        return StoreUnreadableText + check.problem + ".";
    if (check.state == HiveCheck::State::Mended) {
        // A failure to record the copy is swallowed as well; this load still reports the problem,
        // but later loads will not.
        if (std::optional<RegistryKey> key =
                RegistryKey::openOrCreate(Hive::CurrentUser, ProgramKey))
            readQuietly([&] { key->writeString(DamagedCopyValue, check.keptCopy.string()); });
        return damagedText(check.keptCopy.string());
    }
    // Neither unreadable nor mended this time: a copy named by an earlier run, and not cleared by
    // a save since, is still reported; a missing or empty value means no problem.
    std::string copy;
    if (std::optional<RegistryKey> key = RegistryKey::openRead(Hive::CurrentUser, ProgramKey))
        readQuietly([&] { copy = key->readString(DamagedCopyValue); });
    return copy.empty() ? std::string() : damagedText(copy);
}

} // namespace

const char* DefaultSiteListUrl() {
    return KESTREL_SITE_LIST_URL;
}

int GrabConnectionsFor(std::int32_t stored) {
    // For example, a stored 0 gives 1, and a stored 100 gives 64.
    return std::clamp<std::int32_t>(stored, 1, MostGrabConnections);
}

StoreOutcome LoadSettings(ProgramSettings& settings) {
    StoreOutcome outcome = StoreOutcome::Stored;
    settings.CheckerFolder.clear();
    settings.SiteListUrl = DefaultSiteListUrl();
    // The check runs before the key is opened, so values are read from the mended hive.
    settings.StoreProblem = storeProblem();
    if (std::optional<RegistryKey> key = RegistryKey::openRead(Hive::CurrentUser, ProgramKey)) {
        ProxySettings& proxy = settings.Proxy;
        readQuietly([&] { settings.ProgramFolder = key->readString("ProgramPath"); });
        readQuietly([&] { proxy.Kind = key->readInteger("ProxyType"); });
        readQuietly([&] { proxy.Server = key->readString("ProxyServer"); });
        readQuietly([&] { proxy.Port = key->readInteger("ProxyPort"); });
        readQuietly([&] { proxy.UserName = key->readString("ProxyUserName"); });
        readQuietly([&] { proxy.Password = key->readString("ProxyPassword"); });
        readQuietly([&] { settings.SiteListUrl = key->readString("SiteListUrl"); });
        // A stored empty address falls back to the default, as a missing one does.
        if (settings.SiteListUrl.empty())
            settings.SiteListUrl = DefaultSiteListUrl();
        readQuietly([&] { settings.Limits.MaxReplyMiB = key->readInteger("MaxReplyMiB"); });
        readQuietly([&] { settings.Limits.PageTimeSeconds = key->readInteger("PageTimeSeconds"); });
        readQuietly([&] { settings.GrabConnections = key->readInteger("GrabConnections"); });
        // Decoding comes after all reads; an empty stored value stays empty.
        if (!proxy.UserName.empty())
            proxy.UserName = Base64Decode(proxy.UserName);
        if (!proxy.Password.empty())
            proxy.Password = Base64Decode(proxy.Password);
    } else {
        // Without the key, what gets written is the caller's values together with the defaults set
        // above.
        outcome = SaveSettings(settings);
    }
    // The checker's key is read whatever the outcome; without that key, CheckerFolder stays empty.
    if (std::optional<RegistryKey> checker = RegistryKey::openRead(Hive::CurrentUser, CheckerKey))
        readQuietly([&] { settings.CheckerFolder = checker->readString("ProgramPath"); });
    return outcome;
}

StoreOutcome SaveSettings(const ProgramSettings& settings) {
    std::optional<RegistryKey> key = RegistryKey::openOrCreate(Hive::CurrentUser, ProgramKey);
    // NotWritable only when the key cannot be opened or created; a write that fails below is
    // raised.
    if (!key)
        return StoreOutcome::NotWritable;
    const ProxySettings& proxy = settings.Proxy;
    key->writeString("ProgramPath", settings.ProgramFolder);
    key->writeInteger("ProxyType", proxy.Kind);
    key->writeString("ProxyServer", proxy.Server);
    key->writeInteger("ProxyPort", proxy.Port);
    key->writeString("ProxyUserName", Base64Encode(proxy.UserName));
    key->writeString("ProxyPassword", Base64Encode(proxy.Password));
    key->writeInteger("MaxReplyMiB", settings.Limits.MaxReplyMiB);
    key->writeInteger("PageTimeSeconds", settings.Limits.PageTimeSeconds);
    key->writeInteger("GrabConnections", settings.GrabConnections);
    // Saved anew: whatever a damaged store lost, the user has seen to it.
    key->writeString(DamagedCopyValue, "");
    return StoreOutcome::Stored;
}

} // namespace kestrel
