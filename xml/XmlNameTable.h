#pragma once

#include "KsXml.h"
#include "SmallObjects.h"

#include "platform/KeyedIndex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::xml {

// What every object behind the unit's interfaces has: its count of
// references, and its memory from the unit's pool of small objects.
class TXmlBase {
public:
    static void* operator new(std::size_t size) { return allocateSmall(size); }
    static void operator delete(void* block, std::size_t size) noexcept { freeSmall(block, size); }

    std::uint32_t m_refCount = 0;
};

// Names interned as ids 0, 1, 2, ... in order of first use, found through a
// fixed number of hash buckets. A bucket that grows long, from many names or
// from names a document chose to share a hash (swapping "Ab" for "BA" keeps
// it, so a document can hold any number of such names), is not scanned: an
// index keyed anew in every process finds the id the scan would, so that
// interning stays linear in the names' bytes.
class TXmlNameTable final : public IXmlNameTable, public TXmlBase {
public:
    // The ids the constructor interns first, in this order.
    enum ReservedId : std::int32_t { TextId = 0, CDataId, CommentId, DocumentId, XmlId };

    explicit TXmlNameTable(std::int32_t hashSize);

    // Tables come from the ordinary heap: the default one lives as long as
    // the program, and would keep the pool of small objects from ever being
    // handed back.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }

    void AddRef() noexcept override { ++m_refCount; }
    void Release() noexcept override;
    TXmlBase* GetObject() noexcept override { return this; }
    std::int32_t NameToId(std::string_view name) override;
    std::string IdToName(std::int32_t id) override;

    // h = h * 33 + byte over the name, 32 bits wrapping.
    static std::uint32_t hash(std::string_view name) noexcept;
    // NameToId with the hash already known; the name is not empty.
    std::int32_t intern(std::string_view name, std::uint32_t hash);
    const std::string& name(std::int32_t id) const;
    std::int32_t count() const { return static_cast<std::int32_t>(m_names.size()); }

    struct Entry {
        std::uint32_t Hash;
        std::int32_t Id;
    };

    // The binary form stores the buckets as they stand and reads them back
    // without hashing the names into them anew.
    std::size_t bucketCount() const { return m_buckets.size(); }
    const std::vector<Entry>& bucket(std::size_t index) const { return m_buckets[index]; }
    // Makes the table these names, with `bucketCount` empty buckets (at least one).
    void reset(std::vector<std::string> names, std::size_t bucketCount);
    // Files an id, below count(), in a bucket below bucketCount().
    void place(std::size_t bucket, std::int32_t id);

private:
    // A scan of this many entries costs less than hashing a name once more.
    static constexpr std::size_t ShortBucket = 16;

    std::int32_t indexed(std::string_view name, std::uint32_t keyed) const;
    void buildIndex();
    void dropIndex();

    std::vector<std::string> m_names;
    std::vector<std::vector<Entry>> m_buckets;
    // Filled when a bucket grows past ShortBucket, which a binary form may do
    // with ids that no scan would find.
    bool m_indexed = false;
    platform::KeyedIndex m_index;
};

// The table of documents made without one of their own, shared for the
// program's whole life, with DefaultNameTableSize buckets.
TXmlNameTable& defaultNameTable();

} // namespace kestrel::xml
