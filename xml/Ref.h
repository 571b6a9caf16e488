#pragma once

#include <utility>

namespace kestrel::xml {

// A counted reference to one of the unit's objects: it holds one count of the
// object for as long as it points at it, and the object frees itself when the
// last count goes.
template <class T> class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* object) noexcept : m_object(object) { acquire(); }
    Ref(const Ref& other) noexcept : m_object(other.m_object) { acquire(); }
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U> Ref(const Ref<U>& other) noexcept : m_object(other.get()) { acquire(); }
    ~Ref() { release(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.m_object == b.m_object; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_object == nullptr; }

private:
    void acquire() const noexcept {
        if (m_object != nullptr)
            m_object->AddRef();
    }
    void release() noexcept {
        if (m_object != nullptr)
            std::exchange(m_object, nullptr)->Release();
    }

    T* m_object = nullptr;
};

} // namespace kestrel::xml
