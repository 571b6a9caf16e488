/*
 * Interns names as ids in order of first use, holding each once in m_names and filing an Entry of
 * its hash and id in bucket hash % bucket count. Lookups scan the name's bucket until one grows
 * past ShortBucket; buildIndex then fills a keyed index from all buckets, and later lookups and
 * new names go through it. reset and place let the binary form rebuild the buckets as stored, and
 * both drop the index so it is built again from what they filed.
 */
#include "XmlNameTable.h"

namespace kestrel::xml {

TXmlNameTable::TXmlNameTable(std::int32_t hashSize)
    // A table without buckets could hold nothing; one bucket still works.
    : m_buckets(static_cast<std::size_t>(hashSize > 0 ? hashSize : 1)) {
    // Interned first, so a new table gives them the ids 0 to 4 that ReservedId names.
    for (std::string_view reserved : {"#text", "#cdata-section", "#comment", "#document", "xml"})
        NameToId(reserved);
}

void TXmlNameTable::Release() noexcept {
    if (--m_refCount == 0)
        delete this;
}

std::uint32_t TXmlNameTable::hash(std::string_view name) noexcept {
    std::uint32_t h = 0;
    for (char c : name)
        h = h * 33 + static_cast<unsigned char>(c);
    return h;
}

std::int32_t TXmlNameTable::indexed(std::string_view name, std::uint32_t keyed) const {
    return m_index.find(
        keyed, [&](std::int32_t id) { return m_names[static_cast<std::size_t>(id)] == name; });
}

// The id each name gets from a scan of its own bucket: the first entry there
// of that name. A binary form may have filed an id in some other bucket,
// where no scan finds it.
void TXmlNameTable::buildIndex() {
    m_indexed = true;
    for (std::size_t b = 0; b < m_buckets.size(); ++b) {
        for (const Entry& entry : m_buckets[b]) {
            const std::string& name = m_names[static_cast<std::size_t>(entry.Id)];
            const std::uint32_t keyed = platform::keyedHash(name);
            // Entries filed in a bucket their hash does not select are skipped, and a name seen
            // twice keeps its first id, so the index agrees with what a scan would find.
            if (entry.Hash % m_buckets.size() == b && indexed(name, keyed) < 0)
                m_index.add(keyed, entry.Id);
        }
    }
}

std::int32_t TXmlNameTable::intern(std::string_view name, std::uint32_t hash) {
    std::vector<Entry>& bucket = m_buckets[hash % m_buckets.size()];
    // The test is on the bucket about to be scanned, so one long bucket is enough to index the
    // whole table.
    if (!m_indexed && bucket.size() > ShortBucket)
        buildIndex();
    std::uint32_t keyed = 0;
    if (m_indexed) {
        keyed = platform::keyedHash(name);
        if (std::int32_t id = indexed(name, keyed); id >= 0)
            return id;
    } else {
        // The hash is compared first, so names are compared only on equal hashes.
        for (const Entry& entry : bucket)
            if (entry.Hash == hash && m_names[static_cast<std::size_t>(entry.Id)] == name)
                return entry.Id;
    }
    // A new name gets the next id; in a new table the first name after the reserved ones gets 5.
    auto id = static_cast<std::int32_t>(m_names.size());
    m_names.emplace_back(name);
    bucket.push_back({hash, id});
    if (m_indexed)
        m_index.add(keyed, id);
    return id;
}

std::int32_t TXmlNameTable::NameToId(std::string_view name) {
    // Empty names are never interned and give -1.
    if (name.empty())
        return -1;
    return intern(name, hash(name));
}

void TXmlNameTable::reset(std::vector<std::string> names, std::size_t bucketCount) {
    m_names = std::move(names);
    m_buckets.assign(bucketCount > 0 ? bucketCount : 1, {});
    dropIndex();
}

void TXmlNameTable::place(std::size_t bucket, std::int32_t id) {
    // The stored hash is recomputed from the name, while the bucket is the caller's and need not
    // be hash % bucketCount().
    m_buckets[bucket].push_back({hash(m_names[static_cast<std::size_t>(id)]), id});
    dropIndex();
}

void TXmlNameTable::dropIndex() {
    if (m_indexed)
        m_index = {};
    m_indexed = false;
}

const std::string& TXmlNameTable::name(std::int32_t id) const {
    static const std::string none;
    // Out-of-range ids give a shared empty string rather than failing.
    if (id < 0 || id >= count())
        return none;
    return m_names[static_cast<std::size_t>(id)];
}

std::string TXmlNameTable::IdToName(std::int32_t id) {
    return name(id);
}

TXmlNameTable& defaultNameTable() {
    static Ref<TXmlNameTable> table(new TXmlNameTable(DefaultNameTableSize));
    return *table;
}

} // namespace kestrel::xml
