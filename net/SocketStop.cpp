/*
 * Keeps each thread's current stop in a thread_local pointer that Scope swaps in and later
 * restores, and guards each stop's pulled flag and handle list with one mutex.
 */
#include "SocketStop.h"

#include <algorithm>

namespace kestrel {
namespace {

thread_local std::shared_ptr<SocketStop> t_stop;

} // namespace

void SocketStop::pull() {
    std::lock_guard lock(m_lock);
    m_pulled = true;
    for (ws::SOCKET handle : m_handles)
        Sockets().shutdown(handle, ws::SD_BOTH);
}

bool SocketStop::pulled() const {
    std::lock_guard lock(m_lock);
    return m_pulled;
}

bool SocketStop::enrol(ws::SOCKET handle) {
    std::lock_guard lock(m_lock);
    // The check shares pull's lock, so no handle can be enrolled after a pull and then be missed
    // by it.
    if (m_pulled)
        return false;
    m_handles.push_back(handle);
    return true;
}

void SocketStop::withdraw(ws::SOCKET handle) {
    std::lock_guard lock(m_lock);
    std::erase(m_handles, handle);
}

std::shared_ptr<SocketStop> SocketStop::current() {
    return t_stop;
}

SocketStop::Scope::Scope(std::shared_ptr<SocketStop> stop) : m_previous(std::move(t_stop)) {
    t_stop = std::move(stop);
}

SocketStop::Scope::~Scope() {
    t_stop = std::move(m_previous);
}

} // namespace kestrel
