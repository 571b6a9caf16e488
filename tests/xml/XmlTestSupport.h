#pragma once

// Helpers shared by the XML tests: a compact picture of a tree, loading from
// text, catching the unit's error messages, a stream that fails and a locale
// with a decimal comma.

#include "xml/KsXml.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::xml::test {

// The tree under a node in one line, so that a table row can hold it:
//   element      name(attr=value,...){children}
//   text         "text"
//   CDATA        cdata"text"
//   comment      comment"text"
//   instruction  ?target(attr=value,...)"data"
//   document     its children
// Children are separated by one space. Texts are the nodes' Text, so CDATA and
// comments show trimmed unless the document keeps white space.
inline std::string dumpNode(IXmlNode* node);

inline std::string dumpAttributes(IXmlNode* node) {
    if (node->AttrCount() == 0)
        return {};
    std::string out = "(";
    for (std::int32_t i = 0; i < node->AttrCount(); ++i) {
        if (i > 0)
            out += ',';
        out += node->AttrName(i);
        out += '=';
        out += node->AttrText(node->AttrNameId(i), "");
    }
    return out + ")";
}

inline std::string dumpChildren(IXmlNode* node) {
    Ref<IXmlNodeList> children = node->ChildNodes();
    std::string out;
    for (std::int32_t i = 0; i < children->Count(); ++i) {
        if (i > 0)
            out += ' ';
        out += dumpNode(children->Item(i).get());
    }
    return out;
}

inline std::string dumpNode(IXmlNode* node) {
    switch (node->NodeType()) {
    case NODE_ELEMENT:
        return node->NodeName() + dumpAttributes(node) + "{" + dumpChildren(node) + "}";
    case NODE_TEXT:
        return "\"" + node->Text() + "\"";
    case NODE_CDATA_SECTION:
        return "cdata\"" + node->Text() + "\"";
    case NODE_COMMENT:
        return "comment\"" + node->Text() + "\"";
    case NODE_PROCESSING_INSTRUCTION:
        return "?" + node->NodeName() + dumpAttributes(node) + "\"" + node->Text() + "\"";
    case NODE_DOCUMENT:
        return dumpChildren(node);
    default:
        return "unknown node type " + std::to_string(node->NodeType());
    }
}

// A new document on the default name table, white space dropped unless asked.
inline Ref<IXmlDocument> newDocument(bool keepWhiteSpace = false) {
    Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    doc->SetKeepWhiteSpace(keepWhiteSpace);
    return doc;
}

inline Ref<IXmlDocument> parse(std::string_view text, bool keepWhiteSpace = false) {
    Ref<IXmlDocument> doc = newDocument(keepWhiteSpace);
    doc->LoadXml(text);
    return doc;
}

// The message of the xml::Exception that an action raises; a marker text when
// it raises nothing, so that a table row shows what went wrong.
template <class Action> std::string messageOf(Action&& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no error raised>";
}

// An element of many attributes: `distinct` names n0, n1, ... holding 0, 1,
// ..., then the name numbered `repeated` (none when negative) once more,
// holding "again". Enough of them to pass the few that a reader tells apart
// by a scan alone, with the repeat early, in the middle or last.
struct ManyAttributes {
    int distinct;
    int repeated;

    static std::string name(int number) { return std::string("n").append(std::to_string(number)); }

    // Name and value of each attribute, as a document lists them.
    std::vector<std::pair<std::string, std::string>> listed() const {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (int i = 0; i < distinct; ++i)
            attributes.emplace_back(name(i), std::to_string(i));
        if (repeated >= 0)
            attributes.emplace_back(name(repeated), "again");
        return attributes;
    }

    // dumpNode of the element "r" a reader makes of them: the repeat's value
    // in the place its name was first read.
    std::string tree() const {
        std::string out = "r(";
        for (int i = 0; i < distinct; ++i)
            out.append(i > 0 ? "," : "")
                .append(name(i))
                .append("=")
                .append(i == repeated ? "again" : std::to_string(i));
        return out + "){}";
    }
};

inline constexpr ManyAttributes ManyAttributesCases[] = {
    {16, 0}, {17, 0}, {17, 16}, {18, 17}, {5000, -1}, {5000, 0}, {5000, 2500}, {5000, 4999},
};

// The same object behind two interfaces.
inline bool sameObject(IXmlBase* a, IXmlBase* b) {
    return a != nullptr && b != nullptr && a->GetObject() == b->GetObject();
}

// A stream over bytes that fails once `failAfter` bytes have been read: every
// read beyond that point comes back short. It takes no writes at all.
class FailingStream final : public TStream {
public:
    FailingStream(std::string data, std::size_t failAfter)
        : m_data(std::move(data)), m_failAfter(failAfter) {}

    std::size_t Read(void* buffer, std::size_t count) override {
        std::size_t available = m_data.size() - std::min(m_position, m_data.size());
        std::size_t allowed = m_failAfter > m_position ? m_failAfter - m_position : 0;
        std::size_t n = std::min({count, available, allowed});
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, Origin origin) override {
        std::int64_t base = origin == Origin::Beginning ? 0
                            : origin == Origin::Current ? static_cast<std::int64_t>(m_position)
                                                        : static_cast<std::int64_t>(m_data.size());
        m_position = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
        return static_cast<std::int64_t>(m_position);
    }

private:
    std::string m_data;
    std::size_t m_failAfter;
    std::size_t m_position = 0;
};

// Switches the C and C++ locales to one whose decimal separator is a comma,
// and back again at the end of the test.
class CommaLocale {
public:
    CommaLocale() : m_savedGlobal(std::locale()) {
        const char* saved = std::setlocale(LC_ALL, nullptr);
        m_savedC = saved != nullptr ? saved : "C";
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) == nullptr)
                continue;
            if (std::string(std::localeconv()->decimal_point) != ",") {
                std::setlocale(LC_ALL, m_savedC.c_str());
                continue;
            }
            try {
                std::locale::global(std::locale(name));
            } catch (const std::runtime_error&) {
                std::setlocale(LC_ALL, m_savedC.c_str());
                continue;
            }
            m_active = true;
            return;
        }
    }
    ~CommaLocale() {
        if (!m_active)
            return;
        std::locale::global(m_savedGlobal);
        std::setlocale(LC_ALL, m_savedC.c_str());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return m_active; }

private:
    std::locale m_savedGlobal;
    std::string m_savedC;
    bool m_active = false;
};

} // namespace kestrel::xml::test
