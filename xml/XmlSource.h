#pragma once

#include "Stream.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::xml {

// Characters for the reader, one at a time, from a window of bytes: all of a
// string, or 64 KiB of a stream at a time. The reader scans the window
// directly and asks for the next one only at its end.
class TXmlSource {
public:
    virtual ~TXmlSource() = default;

    bool AtEnd() const { return m_pos == m_end; }
    // The current character, 0 past the end.
    char Current() const { return m_pos < m_end ? *m_pos : '\0'; }
    // Advances by one character; false when that passes the last one.
    bool Next() {
        ++m_pos;
        return m_pos < m_end || refill();
    }

    // How many bytes of the input come before the current character.
    virtual std::int64_t Offset() const = 0;

    const char* m_pos = nullptr; // the current character
    const char* m_end = nullptr; // the end of the window
    // Moves the window on when m_pos has reached its end; false when nothing is left.
    virtual bool refill() = 0;
};

class TXmlStrSource final : public TXmlSource {
public:
    explicit TXmlStrSource(std::string_view text) : m_start(text.data()) {
        m_pos = text.data();
        m_end = text.data() + text.size();
    }
    bool refill() override { return false; }
    std::int64_t Offset() const override { return m_pos - m_start; }

private:
    const char* m_start;
};

// Reads the stream from its position to its end through a 64 KiB buffer; a
// stream that delivers fewer bytes than it said it holds raises.
class TXmlStmSource final : public TXmlSource {
public:
    static constexpr std::size_t BufferSize = 65536;

    explicit TXmlStmSource(TStream& stream);
    bool refill() override;
    std::int64_t Offset() const override { return m_before + (m_pos - m_buffer.get()); }

private:
    TStream& m_stream;
    std::unique_ptr<char[]> m_buffer;
    std::int64_t m_remaining;
    std::int64_t m_before = 0; // the input's bytes before the window
    std::int64_t m_window = 0; // the window's bytes
};

// One accumulating text buffer of the reader; it starts with room for 32
// characters and grows by doubling, so gathering a long run stays linear.
class TXmlToken {
public:
    void clear() { m_size = 0; }
    void add(char c) {
        if (m_size == m_capacity)
            grow(m_size + 1);
        m_data[m_size++] = c;
    }
    void add(const char* p, std::size_t n) {
        if (m_size + n > m_capacity)
            grow(m_size + n);
        if (n > 0)
            std::memcpy(m_data.get() + m_size, p, n);
        m_size += n;
    }
    void truncate(std::size_t size) { m_size = size; }
    std::string_view view() const { return {m_data.get(), m_size}; }

private:
    void grow(std::size_t needed);

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The reader's tokens. They nest, so that a name or a reference can be read
// while a text run is being gathered, and they are reused from one read to
// the next.
class TXmlTokens {
public:
    void BeginToken();
    void AddChar(char c) { top().add(c); }
    void AddChars(const char* p, std::size_t n) { top().add(p, n); }
    TXmlToken& top() { return m_stack[static_cast<std::size_t>(m_top)]; }
    // The text gathered in the top token, valid until that token is begun again.
    std::string_view TakeToken() { return m_stack[static_cast<std::size_t>(m_top--)].view(); }
    void DropToken() { --m_top; }

private:
    // A token's characters stay where they are when the stack grows, so a
    // taken token's text stays valid.
    std::vector<TXmlToken> m_stack;
    int m_top = -1;
};

} // namespace kestrel::xml
