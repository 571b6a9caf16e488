/*
 * Moves the stream source's window through its buffer and grows the reader's token buffers. The
 * stream source reads from the stream's position up to its reported size, one buffer at a time,
 * and counts the bytes before each window so Offset measures from the start.
 */
#include "XmlSource.h"

#include <algorithm>

namespace kestrel::xml {

TXmlStmSource::TXmlStmSource(TStream& stream)
    : m_stream(stream), m_buffer(new char[BufferSize]),
      m_remaining(std::max<std::int64_t>(0, stream.Size() - stream.Position())) {
    m_pos = m_end = m_buffer.get();
    refill();
}

bool TXmlStmSource::refill() {
    if (m_remaining == 0)
        return false;
    auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(m_remaining, static_cast<std::int64_t>(BufferSize)));
    m_stream.ReadBuffer(m_buffer.get(), count);
    m_remaining -= static_cast<std::int64_t>(count);
    // The previous window's length joins the bytes before, so Offset stays continuous.
    m_before += m_window;
    m_window = static_cast<std::int64_t>(count);
    m_pos = m_buffer.get();
    m_end = m_buffer.get() + count;
    return true;
}

void TXmlToken::grow(std::size_t needed) {
    std::size_t capacity = std::max({needed, m_capacity * 2, std::size_t{32}});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size > 0)
        std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

void TXmlTokens::BeginToken() {
    ++m_top;
    // A slot is added only when nesting goes deeper than before; clear keeps the slot's capacity.
    if (m_top == static_cast<int>(m_stack.size()))
        m_stack.emplace_back();
    top().clear();
}

} // namespace kestrel::xml
