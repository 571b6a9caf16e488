#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrel::test {

// A real server for one test, run from a temporary folder of its own, in a
// process group of its own so that its helpers go with it.
class ServerProcess {
public:
    // Makes the folder in `parent`, by default $TMPDIR; `name` names it and
    // the server in messages.
    explicit ServerProcess(std::string name, std::filesystem::path parent = {});
    // Stops the server and its helpers, and removes the folder.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }

    // Writes the template of that name from tests/peers into the folder, each
    // @KEY@ replaced by its value (@FOLDER@ by the folder); the file's path.
    std::filesystem::path writeConfig(std::string_view templateName,
                                      std::map<std::string, std::string> values) const;

    // Starts the server (its program by absolute path) with its output in the
    // folder, and waits until it accepts connections at address:port. Fails
    // when the program is not installed, ends, or does not listen in time.
    void start(const std::vector<std::string>& command, const std::string& address, int port,
               std::chrono::seconds limit = std::chrono::seconds(10));

    // Waits until the server started accepts connections at address:port too.
    void awaitListening(const std::string& address, int port,
                        std::chrono::seconds limit = std::chrono::seconds(10));

    // Runs a helper program to its end; fails unless it exits with 0.
    void run(const std::vector<std::string>& command) const;

private:
    pid_t spawn(const std::vector<std::string>& command, bool ownGroup) const;
    std::string output() const;

    std::string m_name;
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

// Whether something accepts TCP connections at address:port.
bool acceptsAt(const std::string& address, int port);

} // namespace kestrel::test
