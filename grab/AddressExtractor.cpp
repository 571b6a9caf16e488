#include "AddressExtractor.h"

#include "TextSearch.h"

#include "platform/Blanks.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

// Entries on their way to the list, handed over a few dozen at a time and in
// the order found: a large list looks an entry up while it fetches the slots
// of the ones after it, which one entry at a time it cannot.
class EntryBatch {
public:
    explicit EntryBatch(ResultList& results) : m_results(results) {}

    std::size_t offered() const { return m_offered; }
    std::size_t added() const { return m_added; }

    void add(std::string_view entry) {
        m_bytes += entry;
        close();
    }
    void add(std::string_view host, std::string_view port) {
        m_bytes += host;
        m_bytes += ':';
        m_bytes += port;
        close();
    }
    void flush() {
        m_views.clear();
        std::size_t begin = 0;
        for (std::size_t end : m_ends) {
            m_views.emplace_back(m_bytes.data() + begin, end - begin);
            begin = end;
        }
        m_added += m_results.AddResults(m_views);
        m_offered += m_views.size();
        m_bytes.clear();
        m_ends.clear();
    }

private:
    static constexpr std::size_t Size = 64;

    void close() {
        m_ends.push_back(m_bytes.size());
        if (m_ends.size() == Size)
            flush();
    }

    ResultList& m_results;
    std::string m_bytes;             // the entries back to back
    std::vector<std::size_t> m_ends; // where each ends in m_bytes
    std::vector<std::string_view> m_views;
    std::size_t m_offered = 0;
    std::size_t m_added = 0;
};

// A plain list: one entry a line. Lines end at CR, LF or CR LF; a NUL ends
// the whole text.
bool extractLines(std::string_view text, EntryBatch& batch) {
    text = text.substr(0, text.find('\0'));
    bool anyLine = false;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (std::string_view entry = platform::trimBlanks(line); !entry.empty())
            batch.add(entry);
        anyLine = true;
        if (end == std::string_view::npos)
            break;
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        text.remove_prefix(next);
    }
    batch.flush();
    return anyLine;
}

// The part between HostListBegin and HostListEnd. The character right after
// HostListBegin goes with it, as site lists written for this scan expect.
std::string_view listPart(std::string_view text, const tMarkerRules& rules) {
    TextSearch listBegin(rules.HostListBegin);
    if (long p = listBegin.find(text, 1); p != 0)
        text.remove_prefix(std::min(text.size(), static_cast<std::size_t>(p) + listBegin.length()));
    TextSearch listEnd(rules.HostListEnd);
    if (long q = listEnd.find(text, 1); q != 0)
        text = text.substr(0, static_cast<std::size_t>(q - 1));
    return text;
}

// The marker scan; positions count from 1. HostSkip and PortBegin may be
// missing without ending the scan, and every entry asks for them again: each
// marker remembers from where on the page lacks it.
bool scan(std::string_view text, const tMarkerRules& rules, bool ownRules, EntryBatch& batch) {
    MarkerInPage hostBegin(rules.HostBegin, text), hostSkip(rules.HostSkip, text),
        hostEnd(rules.HostEnd, text), portBegin(rules.PortBegin, text),
        portEnd(rules.PortEnd, text);
    const auto length = static_cast<long>(text.size());
    bool found = false;
    for (long i = 1; i < length;) {
        const long iterationStart = i;
        long b = i;
        if (hostBegin.given() && (b = hostBegin.find(i)) == 0)
            break;
        i = b + static_cast<long>(hostBegin.length()) + rules.SkipChars;
        if (long c = hostSkip.find(i); c != 0)
            i = c + static_cast<long>(hostSkip.length());
        long e = hostEnd.find(i);
        if (e == 0)
            break;
        std::string_view host = copyBetween(text, i, e);
        // A page's own rules look for what follows at the first character of HostEnd.
        i = ownRules ? e : e + static_cast<long>(hostEnd.length());
        if (rules.PortInHost) {
            batch.add(host);
            found = true;
        } else {
            long ps = i;
            if (long pb = portBegin.find(i); pb != 0)
                ps = pb + static_cast<long>(portBegin.length());
            long pe = portEnd.find(ps);
            if (pe == 0)
                break;
            batch.add(host, copyBetween(text, ps, pe));
            found = true;
            i = pe;
        }
        // An entry that leaves the scan where it began would be found again
        // and again; the first time is all the scan can give.
        if (i <= iterationStart)
            break;
    }
    batch.flush();
    return found;
}

} // namespace

bool ExtractAddresses(std::string_view text, const tProxySite& site, const tProxyPage& page,
                      ResultList& results) {
    return ExtractPageEntries(text, site, page, results).Found;
}

ExtractedEntries ExtractPageEntries(std::string_view text, const tProxySite& site,
                                    const tProxyPage& page, ResultList& results) {
    if (text.empty() || site.Processing == ProcessingNone)
        return {};
    EntryBatch batch(results);
    bool found = false;
    if (site.Processing == ProcessingTxt) {
        found = extractLines(text, batch);
    } else {
        const tMarkerRules& rules = site.rulesFor(page);
        found = scan(listPart(text, rules), rules, page.Unique, batch);
    }
    return {found, batch.offered(), batch.added()};
}

} // namespace kestrel
