#pragma once

namespace kestrel::platform {

// A platform service that tests can put a recorder or a fault in place of.
// current() is the innermost Override still in scope, else the system's own
// implementation, which each service defines in its .cpp file.
template <class Service> class Replaceable {
public:
    static Service& current() { return s_override != nullptr ? *s_override : systemService(); }

    // Puts a replacement in force for the lifetime of this object.
    class Override {
    public:
        explicit Override(Service& replacement) : m_previous(s_override) {
            s_override = &replacement;
        }
        ~Override() { s_override = m_previous; }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Service* m_previous;
    };

private:
    static Service& systemService();
    static inline Service* s_override = nullptr;
};

} // namespace kestrel::platform
