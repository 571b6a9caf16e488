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
    m_pos = m_buffer.get();
    m_end = m_buffer.get() + count;
    return true;
}

void TXmlTokens::BeginToken() {
    ++m_top;
    if (m_top == static_cast<int>(m_stack.size()))
        m_stack.emplace_back().reserve(32);
    else
        m_stack[static_cast<std::size_t>(m_top)].clear();
}

} // namespace kestrel::xml
