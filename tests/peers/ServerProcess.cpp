/*
 * Runs external programs for tests. Each ServerProcess owns a fresh temporary folder that holds
 * its configs and one log of stdout and stderr. start spawns a long-running server in its own
 * process group and polls with TCP connects until it accepts, exits or runs out of time. run
 * spawns a helper in the caller's group and waits for it to exit with status 0. The destructor
 * signals the server's whole group, moving from SIGTERM to SIGKILL, then removes the folder.
 */
#include "ServerProcess.h"

#include "Port80.h"
#include "support/Files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* OutputFile = "output.log";

// The search resumes after the inserted value, so a value that contains the name is not replaced
// again: name @X@ with value a@X@b is replaced once.
void replaceAll(std::string& text, const std::string& name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

// Without a parent it uses TMPDIR, or /tmp when that is unset. mkdtemp replaces XXXXXX in place
// with a unique suffix and makes the folder with mode 0700.
fs::path makeFolder(const std::string& name, fs::path parent) {
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr ? tmp : "/tmp";
    }
    fs::create_directories(parent);
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for " + name);
    return pattern;
}

// Waits for the child, giving up after the time; true when it ended.
bool reaped(pid_t pid, std::chrono::milliseconds limit, int& status) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A waitpid error other than EINTR, such as there being no such child, also counts as
        // ended, so the caller never waits for a child that cannot be reaped.
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace

// A full TCP connect that is closed at once; it shows only that something accepts there, not which
// program it is.
bool acceptsAt(const std::string& address, int port) {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = endPointOf(address, port);
    bool connected = ::connect(probe, asSocketAddress(where), sizeof where) == 0;
    ::close(probe);
    return connected;
}

ServerProcess::ServerProcess(std::string name, std::filesystem::path parent)
    : m_name(std::move(name)), m_folder(makeFolder(m_name, std::move(parent))) {}

ServerProcess::~ServerProcess() {
    // m_pid is positive only while a started server is unreaped. The negative pid signals the
    // server's whole process group, which spawn made the child lead.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        int status = 0;
        if (!reaped(m_pid, 5s, status)) {
            ::kill(-m_pid, SIGKILL);
            reaped(m_pid, 5s, status);
        }
        // Helpers that outlived their server.
        ::kill(-m_pid, SIGKILL);
    }
    // Errors are ignored so that the destructor never throws.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

fs::path ServerProcess::writeConfig(std::string_view templateName,
                                    std::map<std::string, std::string> values) const {
    // FOLDER is always set and overrides any FOLDER the caller passed.
    std::string config = fileBytes(fs::path(KESTREL_PEERS_DIR) / templateName);
    values["FOLDER"] = m_folder.string();
    for (const auto& [key, value] : values)
        replaceAll(config, "@" + key + "@", value);
    // The template's last extension is dropped: squid.conf.in becomes squid.conf in the folder.
    fs::path path = m_folder / fs::path(templateName).stem();
    std::ofstream(path) << config;
    return path;
}

pid_t ServerProcess::spawn(const std::vector<std::string>& command, bool ownGroup) const {
    // Checked before fork, so a missing program gives a clear error instead of the child's exit
    // code 127.
    if (::access(command.front().c_str(), X_OK) != 0)
        throw std::runtime_error(command.front() +
                                 " is not installed; tools/install-deps.sh installs it");
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the argument array to end with a null pointer.
    arguments.push_back(nullptr);
    std::string output = (m_folder / OutputFile).string();
    pid_t pid = ::fork();
    // In the child, stdout and stderr append to the log and stdin reads from /dev/null.
    if (pid == 0) {
        // Both parent and child call setpgid, so the group exists whichever runs first; the
        // destructor's group kill relies on it.
        if (ownGroup)
            ::setpgid(0, 0);
        int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::execv(arguments.front(), arguments.data());
        ::_exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot start " + m_name);
    if (ownGroup)
        ::setpgid(pid, pid);
    return pid;
}

std::string ServerProcess::output() const {
    return fileBytes(m_folder / OutputFile);
}

void ServerProcess::start(const std::vector<std::string>& command, const std::string& address,
                          int port, std::chrono::seconds limit) {
    // Another server there would pass for this one.
    if (acceptsAt(address, port))
        throw std::runtime_error(m_name + " cannot listen on " + address + ":" +
                                 std::to_string(port) + ": something else does");
    // If the server never listens, awaitListening throws and m_pid stays set, so the destructor
    // still stops it.
    m_pid = spawn(command, true);
    awaitListening(address, port, limit);
}

void ServerProcess::awaitListening(const std::string& address, int port,
                                   std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms. A child that has exited is reaped here and m_pid is cleared, so the
    // destructor sends no signals, and its log goes into the error.
    while (!acceptsAt(address, port)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error(m_name + " did not start: " + output());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(m_name + " did not listen on " + address + ":" +
                                     std::to_string(port) + " in time: " + output());
        std::this_thread::sleep_for(20ms);
    }
}

void ServerProcess::run(const std::vector<std::string>& command) const {
    pid_t pid = spawn(command, false);
    int status = 0;
    // Waits again only when a signal interrupts waitpid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal and a non-zero exit both count as failure; the log goes into the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command.front() + " failed for " + m_name + ": " + output());
}

} // namespace kestrel::test
