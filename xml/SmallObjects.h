#pragma once

#include <cstddef>
#include <vector>

namespace kestrel::xml {

// Memory for the unit's many small objects (nodes, lists, attribute blocks,
// long strings): carved from large chunks in classes of 8-byte sizes, with no
// per-object header, and handed back to a free list of its class. The chunks
// go back to the system when the last object has gone. Like the rest of the
// unit it serves one thread. Under AddressSanitizer every object is a heap
// block of its own, so that misuse is still caught.
//
// allocateSmall(size) and freeSmall(block, size) take and give back one object.
#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_PLAIN_HEAP 1
#endif
#endif

#ifdef KESTREL_PLAIN_HEAP

inline void* allocateSmall(std::size_t size) {
    return ::operator new(size);
}
inline void freeSmall(void* block, std::size_t) noexcept {
    ::operator delete(block);
}

#else

class SmallObjectPool {
public:
    static constexpr std::size_t Granule = 8;
    static constexpr std::size_t LargestSmall = 512;

    static SmallObjectPool& instance() {
        // Never destroyed: objects may still be freed while the program ends.
        static SmallObjectPool* pool = new SmallObjectPool;
        return *pool;
    }

    void* allocate(std::size_t size) {
        std::size_t cls = classOf(size);
        ++m_live;
        if (FreeBlock* block = m_free[cls]) {
            m_free[cls] = block->Next;
            if (m_free[cls] == nullptr)
                m_lastFree[cls] = nullptr;
            return block;
        }
        std::size_t bytes = (cls + 1) * Granule;
        if (static_cast<std::size_t>(m_limit - m_next) < bytes)
            newChunk();
        void* block = m_next;
        m_next += bytes;
        return block;
    }

    void free(void* block, std::size_t size) noexcept {
        std::size_t cls = classOf(size);
        // Freed blocks queue up behind the others: a tree freed in the order it
        // was made is made again in the same rising order of addresses, and
        // freed again in that order, which memory prefetching follows; a
        // stack would hand them back in reverse every other time.
        auto* freed = static_cast<FreeBlock*>(block);
        freed->Next = nullptr;
        if (m_lastFree[cls] != nullptr)
            m_lastFree[cls]->Next = freed;
        else
            m_free[cls] = freed;
        m_lastFree[cls] = freed;
        if (--m_live == 0)
            releaseChunks();
    }

private:
    struct FreeBlock {
        FreeBlock* Next;
    };

    static std::size_t classOf(std::size_t size) { return (size + Granule - 1) / Granule - 1; }
    void newChunk();
    void releaseChunks() noexcept;

    FreeBlock* m_free[LargestSmall / Granule] = {};
    FreeBlock* m_lastFree[LargestSmall / Granule] = {};
    std::vector<char*> m_chunks;
    char* m_next = nullptr;
    char* m_limit = nullptr;
    std::size_t m_live = 0;
};

inline void* allocateSmall(std::size_t size) {
    if (size == 0 || size > SmallObjectPool::LargestSmall)
        return ::operator new(size);
    return SmallObjectPool::instance().allocate(size);
}

inline void freeSmall(void* block, std::size_t size) noexcept {
    if (block == nullptr)
        return;
    if (size == 0 || size > SmallObjectPool::LargestSmall)
        ::operator delete(block);
    else
        SmallObjectPool::instance().free(block, size);
}

#endif

} // namespace kestrel::xml
