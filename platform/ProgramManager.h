#pragma once

#include "Replaceable.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// The server end of a Dynamic Data Exchange conversation: it takes execute
// transactions, command texts in windows-1251.
class DdeServer {
public:
    virtual ~DdeServer() = default;
    virtual void connected() {}
    // Carries out the command text; false when a command failed or was not understood.
    virtual bool execute(std::string_view commands) = 0;
    virtual void disconnected() {}
};

// The program manager, the one server there is ("PROGMAN"). It keeps each
// group as a freedesktop.org menu folder: a directory entry in
// $XDG_DATA_HOME/desktop-directories, a menu file in
// $XDG_CONFIG_HOME/menus/applications-merged that puts the folder in the
// applications menu, and one desktop entry per item in
// $XDG_DATA_HOME/applications. Commands: [CreateGroup(name)],
// [ShowGroup(name,show)], [AddItem(command line,name,icon path,icon index)],
// [DeleteGroup(name)], the names and paths quoted or not.
class ProgramManager final : public DdeServer {
public:
    bool execute(std::string_view commands) override;

private:
    bool executeOne(const std::string& name, const std::vector<std::string>& arguments);

    // The group the next AddItem goes to: the last one created or shown.
    std::string m_group;
};

template <> DdeServer& Replaceable<DdeServer>::systemService();

// A client conversation with a service and topic; only "PROGMAN" on topic
// "PROGMAN" answers (letter case aside).
class DdeConversation {
public:
    // Nothing when no server answers the service and topic.
    static std::optional<DdeConversation> connect(std::string_view service, std::string_view topic);
    ~DdeConversation();
    DdeConversation(DdeConversation&& other) noexcept;
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;
    DdeConversation& operator=(DdeConversation&&) = delete;

    bool execute(std::string_view commands);

private:
    explicit DdeConversation(DdeServer& server);

    DdeServer* m_server;
};

// Where the program manager keeps a group; for tests and the uninstaller's checks.
struct ProgramGroupFiles {
    std::filesystem::path Directory;    // the .directory entry
    std::filesystem::path Menu;         // the menu file in applications-merged
    std::filesystem::path Applications; // the folder of the items' entries
    std::string ItemPrefix;             // the items' file names begin with it
};
ProgramGroupFiles programGroupFiles(std::string_view group);

} // namespace kestrel::platform
