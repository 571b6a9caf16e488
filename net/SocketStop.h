#pragma once

#include "SocketsLibrary.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kestrel {

// Ends one thread's socket waits from another thread. A socket made on a
// thread while a stop is in force there is enrolled in it; pulling the stop
// shuts every enrolled socket down, which ends any wait on it at once and
// lets the peer see the close, and a socket made after the pull cannot open.
//
// The fetch code below it needs no word of this: a fetch on a worker thread
// is abandoned by pulling the stop it runs under.
class SocketStop {
public:
    // Shuts down every enrolled socket and refuses new ones; for good.
    void pull();
    bool pulled() const;

    // Enrols a new handle; false, with nothing enrolled, once pulled.
    bool enrol(ws::SOCKET handle);
    // Takes a handle back before it is closed, so that a pull never reaches
    // a number the system may already have given to something else.
    void withdraw(ws::SOCKET handle);

    // The stop in force on the calling thread; null when none is.
    static std::shared_ptr<SocketStop> current();

    // Puts a stop in force on the calling thread for the scope's life.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<SocketStop> stop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<SocketStop> m_previous;
    };

private:
    mutable std::mutex m_lock;
    bool m_pulled = false;
    std::vector<ws::SOCKET> m_handles;
};

} // namespace kestrel
