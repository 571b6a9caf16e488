/*
 * Gets chunks from the system for the pool and gives them all back; under the plain heap none of
 * it is compiled.
 */
#include "SmallObjects.h"

#include <new>

namespace kestrel::xml {

#ifndef KESTREL_PLAIN_HEAP

namespace {
constexpr std::size_t ChunkSize = 256 * 1024;
}

void SmallObjectPool::newChunk() {
    auto* chunk = static_cast<char*>(::operator new(ChunkSize));
    m_chunks.push_back(chunk);
    m_next = chunk;
    m_limit = chunk + ChunkSize;
}

// The free lists and the bump range point into these chunks, so they are cleared along with them.
void SmallObjectPool::releaseChunks() noexcept {
    for (char* chunk : m_chunks)
        ::operator delete(chunk);
    m_chunks.clear();
    for (FreeBlock*& head : m_free)
        head = nullptr;
    for (FreeBlock*& last : m_lastFree)
        last = nullptr;
    m_next = m_limit = nullptr;
}

#endif

} // namespace kestrel::xml
