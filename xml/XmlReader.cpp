/*
 * Parses XML text from a TXmlSource into a node tree under a given parent. A Reader scans the
 * source's window directly: names, text runs and quoted values that lie wholly inside the window
 * come back as views into it, and those that cross its end or hold references are gathered into
 * nested tokens. parseNodes loops over text and markup and hands elements, instructions, comments
 * and CDATA to the readers below; readElement recurses through parseNodes, with m_depth checked
 * against a limit. Children wait on one shared stack through PendingChildren and join their parent
 * when its level ends or an exception passes. Names become ids through a 256-slot cache in front
 * of the name table.
 */
#include "XmlReader.h"

#include "AnsiChars.h"
#include "GatheredAttrs.h"
#include "XmlMessages.h"

#include "platform/Blanks.h"
#include "platform/Codepage.h"

#include <array>
#include <cstring>
#include <vector>

namespace kestrel::xml {
namespace {

[[noreturn]] void fail(const std::string& message) {
    throw Exception(message);
}

// What was expected may be the rest of a name from the document, which is
// windows-1251 while the message is UTF-8.
[[noreturn]] void expected(std::string_view what) {
    fail(expectedMessage(platform::ansiToUtf8(what)));
}

using platform::isBlank;

// Where a quoted value's plain run stops: its quote, a reference or a "<".
constexpr std::array<bool, 256> valueStops(char quote) {
    std::array<bool, 256> stops{};
    stops[static_cast<unsigned char>(quote)] = true;
    stops['&'] = true;
    stops['<'] = true;
    return stops;
}

constexpr std::array<bool, 256> textStops() {
    std::array<bool, 256> stops{};
    stops['<'] = true;
    stops['&'] = true;
    return stops;
}

constexpr std::array<bool, 256> TextStops = textStops();
constexpr std::array<bool, 256> DoubleQuotedStops = valueStops('"');
constexpr std::array<bool, 256> SingleQuotedStops = valueStops('\'');

// The references written most, recognised straight from the window.
struct KnownReference {
    std::string_view Text; // after the "&"
    char Character;
};

// Tried in this order against the bytes after the "&"; anything else, character references
// included, takes the slow path in readReference.
constexpr KnownReference KnownReferences[] = {
    {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};

// A name as read: its bytes, in the source's window or a token.
struct Name {
    std::string_view Text;
};

// A quick hash for the reader's cache of names, from a name's length and its
// first and last bytes; the name table hashes every byte, but only on a miss.
std::uint32_t quickHash(std::string_view name) {
    // Eight bytes or more use the first and last 8 bytes, which overlap below 16; 4 to 7 bytes use
    // 4-byte words the same way; 1 to 3 bytes pack the first, middle and last byte. The length
    // enters with tail, so names with the same sampled bytes but different lengths usually hash
    // apart.
    std::uint64_t head = 0, tail = 0;
    std::size_t n = name.size();
    if (n >= 8) {
        std::memcpy(&head, name.data(), 8);
        std::memcpy(&tail, name.data() + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, name.data(), 4);
        std::memcpy(&b, name.data() + n - 4, 4);
        head = a;
        tail = b;
    } else if (n > 0) {
        head = static_cast<unsigned char>(name[0]) | static_cast<unsigned char>(name[n / 2]) << 8 |
               static_cast<unsigned char>(name[n - 1]) << 16;
    }
    std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail + n) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::uint32_t>(h >> 32);
}

// Holds one parse's state. Methods returning string views may point into the window or into a
// token; either stays valid only until the window moves or the token is begun again.
class Reader {
public:
    Reader(TXmlSource& source, TXmlNameTable& names, bool keepWhiteSpace)
        : m_source(source), m_names(names), m_keepWhiteSpace(keepWhiteSpace) {}

    void parseNodes(TXmlNode& parent, bool textMayBeValue);

private:
    bool atEnd() const { return m_source.AtEnd(); }
    char current() const { return m_source.Current(); }
    bool next() { return m_source.Next(); }

    void skipBlanks();
    void expectChar(char c);
    void expectText(std::string_view text);
    Name readName();
    std::string_view readUntil(std::string_view terminator);
    std::string_view textRun(bool& blank);
    std::string_view quotedValue();
    char readReference();
    std::uint32_t readNumber(bool hexadecimal);

    void readElement(PendingChildren& children);
    void readAttributes(TXmlNode& node);
    void readInstruction(PendingChildren& children);
    void readCommentOrDoctype(PendingChildren& children);

    TXmlSource& m_source;
    TXmlNameTable& m_names;
    bool m_keepWhiteSpace;
    std::int32_t intern(const Name& name);

    TXmlTokens m_tokens;
    std::vector<TXmlAttrData> m_attributes;
    // The ids of names read lately, by hash: a document repeats a few names
    // many times, and most lookups end here without touching the table.
    struct CachedName {
        std::uint32_t Hash = 0;
        std::int32_t Id = -1;
        std::uint8_t Length = 0;
        char Text[16] = {};
    };
    // The size is a power of two, so a hash's low byte picks the slot; an empty slot has Id -1.
    std::array<CachedName, 256> m_nameCache{};
    // The children read so far at every open level, innermost last.
    std::vector<TXmlNode*> m_children;
    // Counts the elements open below the top level; it is checked before each new element is made.
    int m_depth = 0;
};

// A hit needs the same hash, length and bytes, so names sharing a slot never swap ids. Only names
// of up to 16 bytes, the slot's buffer, are cached; a longer one always goes to the table and
// leaves the slot alone. A miss overwrites the slot, so two colliding names take turns.
std::int32_t Reader::intern(const Name& name) {
    std::uint32_t hash = quickHash(name.Text);
    CachedName& cached = m_nameCache[hash & (m_nameCache.size() - 1)];
    if (cached.Id >= 0 && cached.Hash == hash && cached.Length == name.Text.size() &&
        equalBytes(cached.Text, name.Text.data(), name.Text.size()))
        return cached.Id;
    std::int32_t id = m_names.intern(name.Text, TXmlNameTable::hash(name.Text));
    if (name.Text.size() <= sizeof cached.Text) {
        cached.Hash = hash;
        cached.Id = id;
        cached.Length = static_cast<std::uint8_t>(name.Text.size());
        copyShort(cached.Text, name.Text.data(), name.Text.size());
    }
    return id;
}

// Reaching a window's end loads the next window, so afterwards m_pos rests on m_end only when the
// input is used up.
void Reader::skipBlanks() {
    do {
        const char* p = m_source.m_pos;
        while (p < m_source.m_end && isBlank(*p))
            ++p;
        m_source.m_pos = p;
    } while (m_source.m_pos == m_source.m_end && m_source.refill());
}

void Reader::expectChar(char c) {
    if (atEnd() || current() != c)
        expected(std::string_view(&c, 1));
    next();
}

// The fast path needs the whole text in the window with at least one byte after it, so m_pos never
// lands on m_end while input may remain. Otherwise bytes are matched through next(), and a
// mismatch reports what is left: expecting "DOCTYPE" at "DOCTYPX" reports "E".
void Reader::expectText(std::string_view text) {
    if (static_cast<std::size_t>(m_source.m_end - m_source.m_pos) > text.size() &&
        equalBytes(m_source.m_pos, text.data(), text.size())) {
        m_source.m_pos += text.size();
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (atEnd() || current() != text[i])
            expected(text.substr(i));
        next();
    }
}

// A name that ends before the window's last byte is returned as a view into the window. One that
// reaches the window's end is copied into a token and continued across windows up to the first
// non-name byte or the end of input.
Name Reader::readName() {
    if (atEnd() || !ansi::is(current(), ansi::NameStart))
        fail(NameStartExpected);
    // Most names lie within the window and are used from there.
    const char* start = m_source.m_pos;
    const char* p = start + 1;
    while (p < m_source.m_end && ansi::is(*p, ansi::NameChar))
        ++p;
    if (p < m_source.m_end) {
        m_source.m_pos = p;
        return {std::string_view(start, static_cast<std::size_t>(p - start))};
    }
    m_tokens.BeginToken();
    m_tokens.AddChars(start, static_cast<std::size_t>(p - start));
    m_source.m_pos = p;
    while (m_source.refill() && ansi::is(current(), ansi::NameChar)) {
        const char* spanStart = m_source.m_pos;
        const char* q = spanStart;
        while (q < m_source.m_end && ansi::is(*q, ansi::NameChar))
            ++q;
        m_tokens.AddChars(spanStart, static_cast<std::size_t>(q - spanStart));
        m_source.m_pos = q;
        if (q < m_source.m_end)
            break;
    }
    return {m_tokens.TakeToken()};
}

// Everything up to the first occurrence of the terminator, which is consumed.
std::string_view Reader::readUntil(std::string_view terminator) {
    // A terminator found with at least one byte after it gives a view into the window. Otherwise
    // bytes go one at a time into a token until its tail equals the terminator, which is cut off:
    // readUntil("-->") over "a-b-->" returns "a-b".
    std::string_view window(m_source.m_pos,
                            static_cast<std::size_t>(m_source.m_end - m_source.m_pos));
    std::size_t found = window.find(terminator);
    if (found != std::string_view::npos && found + terminator.size() < window.size()) {
        m_source.m_pos += found + terminator.size();
        return window.substr(0, found);
    }
    m_tokens.BeginToken();
    // This reference stays valid through the loop because only BeginToken can grow the token
    // stack, and the loop never calls it.
    TXmlToken& token = m_tokens.top();
    while (true) {
        if (atEnd())
            expected(terminator);
        token.add(current());
        next();
        std::string_view gathered = token.view();
        if (gathered.size() >= terminator.size() &&
            gathered.substr(gathered.size() - terminator.size()) == terminator) {
            token.truncate(gathered.size() - terminator.size());
            return m_tokens.TakeToken();
        }
    }
}

// The characters up to the next "<" or the end, references replaced.
std::string_view Reader::textRun(bool& blank) {
    // The fast path applies when a "<" lies inside the window with no "&" before it: the run is
    // returned as a view with m_pos on the "<".
    const char* start = m_source.m_pos;
    const char* stop = start;
    while (stop < m_source.m_end && !TextStops[static_cast<unsigned char>(*stop)])
        ++stop;
    if (stop < m_source.m_end && *stop == '<') {
        m_source.m_pos = stop;
        std::string_view run(start, static_cast<std::size_t>(stop - start));
        blank = true;
        for (char c : run)
            if (!isBlank(c)) {
                blank = false;
                break;
            }
        return run;
    }
    // References or the window's end: gather the run in a token, span by span.
    m_tokens.BeginToken();
    blank = true;
    while (!atEnd()) {
        const char* spanStart = m_source.m_pos;
        const char* p = spanStart;
        while (p < m_source.m_end && !TextStops[static_cast<unsigned char>(*p)])
            ++p;
        for (const char* q = spanStart; blank && q < p; ++q)
            blank = isBlank(*q);
        m_tokens.AddChars(spanStart, static_cast<std::size_t>(p - spanStart));
        m_source.m_pos = p;
        // At the window's end the next window is loaded; if none is left, atEnd() holds and the
        // loop ends with what was gathered.
        if (p == m_source.m_end) {
            m_source.refill();
            continue;
        }
        if (*p == '<')
            break;
        // The "&" is current here. The reference's byte counts toward blank like any other byte.
        char c = readReference();
        blank = blank && isBlank(c);
        m_tokens.AddChar(c);
    }
    return m_tokens.TakeToken();
}

std::uint32_t Reader::readNumber(bool hexadecimal) {
    std::uint32_t value = 0;
    bool any = false;
    while (!atEnd()) {
        char c = current();
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            break;
        // Digits beyond 32 bits wrap: only the low byte is used.
        value = value * (hexadecimal ? 16 : 10) + digit;
        any = true;
        next();
    }
    if (!any)
        fail(hexadecimal ? HexNumberExpected : NumberExpected);
    return value;
}

// A reference, from its "&" to its ";", as the one byte it stands for.
char Reader::readReference() {
    // Requires "&" at m_pos; available counts the window's bytes after it. A known reference
    // matches only when a byte follows its ";" in the window, which keeps m_pos off m_end: "&amp;"
    // then advances five bytes.
    std::size_t available = static_cast<std::size_t>(m_source.m_end - m_source.m_pos) - 1;
    for (const KnownReference& known : KnownReferences) {
        if (available > known.Text.size() &&
            equalShort(m_source.m_pos + 1, known.Text.data(), known.Text.size())) {
            m_source.m_pos += 1 + known.Text.size();
            return known.Character;
        }
    }
    if (!next())
        fail(ReferenceExpected);
    if (current() == '#') {
        if (!next())
            fail(NumberExpected);
        // Only a lowercase "x" marks hexadecimal; in "&#X41;" the "X" is no decimal digit, so
        // readNumber raises.
        bool hexadecimal = current() == 'x';
        if (hexadecimal)
            next();
        std::uint32_t value = readNumber(hexadecimal);
        expectChar(';');
        // Only the low byte is kept: "&#65;" gives 'A', and "&#x141;" also gives 0x41.
        return static_cast<char>(value & 0xFF);
    }
    std::string_view name = readName().Text;
    char replacement;
    if (name == "amp")
        replacement = '&';
    else if (name == "quot")
        replacement = '"';
    else if (name == "lt")
        replacement = '<';
    else if (name == "gt")
        replacement = '>';
    else if (name == "apos")
        replacement = '\'';
    else
        replacement = '\0';
    // The ";" is required before an unknown name is reported, so "&foo" with no ";" fails on the
    // missing ";" first.
    expectChar(';');
    if (replacement == '\0')
        fail(UnknownReferenceName);
    return replacement;
}

std::string_view Reader::quotedValue() {
    // Requires the opening quote to be current. Only that quote ends the value; the other kind is
    // plain text, so 'say "hi"' reads as say "hi".
    const char quote = current();
    next();
    const std::array<bool, 256>& stops = quote == '"' ? DoubleQuotedStops : SingleQuotedStops;
    const char* start = m_source.m_pos;
    const char* p = start;
    while (p < m_source.m_end && !stops[static_cast<unsigned char>(*p)])
        ++p;
    // The closing quote must not be the window's last byte: stepping past it
    // would load the next window over the value's bytes.
    if (p + 1 < m_source.m_end && *p == quote) {
        m_source.m_pos = p + 1;
        return {start, static_cast<std::size_t>(p - start)};
    }
    // The slow path serves values that hold references or cross a window. A "<" raises, "&" is
    // decoded, and the closing quote is consumed after the loop.
    m_tokens.BeginToken();
    while (true) {
        if (atEnd())
            expected(std::string_view(&quote, 1));
        char c = current();
        if (c == quote)
            break;
        if (c == '<')
            fail(LessThanInAttrValue);
        if (c == '&') {
            m_tokens.AddChar(readReference());
        } else {
            m_tokens.AddChar(c);
            next();
        }
    }
    next();
    return m_tokens.TakeToken();
}

void Reader::readAttributes(TXmlNode& node) {
    // Reads name="value" pairs, with blanks allowed around "=", up to a byte that cannot start a
    // name, such as "/", ">" or "?". That byte is left current for the caller.
    gatherAttrs(node, m_attributes, [&](GatheredAttrs& gathered) {
        skipBlanks();
        while (!atEnd() && ansi::is(current(), ansi::NameStart)) {
            std::int32_t nameId = intern(readName());
            skipBlanks();
            expectChar('=');
            skipBlanks();
            if (atEnd())
                fail(AttrValueExpected);
            if (current() != '"' && current() != '\'')
                fail(StringConstantExpected);
            gathered.add(nameId, Variant(quotedValue()));
            skipBlanks();
        }
    });
}

// Requires "<" consumed and a name start current. The element joins the pending list before its
// attributes and content are read, so an error inside it still leaves it in the tree.
void Reader::readElement(PendingChildren& children) {
    std::int32_t nameId = intern(readName());
    if (atEnd())
        fail(UnfinishedElement);
    char c = current();
    if (!isBlank(c) && c != '/' && c != '>')
        fail(BadCharAfterElementName);
    checkNestingDepth(m_depth);
    auto* element = new TXmlElement(nameId, m_names);
    children.add(*element);
    readAttributes(*element);
    // At end of input current() gives 0, which falls through to expectChar('>') and raises.
    if (current() == '/') {
        expectText("/>");
        return;
    }
    expectChar('>');
    ++m_depth;
    // parseNodes returns with the end tag's "/" current, or at end of input, which expectChar('/')
    // turns into an error.
    parseNodes(*element, true);
    --m_depth;
    expectChar('/');
    // The end tag is matched against the element's own name and must then close after optional
    // blanks: for "<a>…</ab>" the "a" matches, and ">" is then expected at "b".
    expectText(m_names.name(nameId));
    skipBlanks();
    expectChar('>');
}

void Reader::readInstruction(PendingChildren& children) {
    // Steps past "?". A target equal to XmlId gets attributes and a closing "?>"; any other target
    // keeps its raw text up to "?>".
    next();
    std::int32_t targetId = intern(readName());
    auto* instruction = new TXmlProcessingInstruction(targetId, {}, m_names);
    children.add(*instruction);
    if (targetId == TXmlNameTable::XmlId) {
        readAttributes(*instruction);
        expectText("?>");
    } else {
        instruction->SetText(readUntil("?>"));
    }
}

// After "<!-" or "<!" and another character: a comment or a document type declaration.
void Reader::readCommentOrDoctype(PendingChildren& children) {
    // A "-" must begin "--", and the comment runs up to "-->". Anything else must spell "DOCTYPE",
    // and the declaration is skipped up to its first ">" without making a node.
    if (current() == '-') {
        expectText("--");
        children.add(*new TXmlComment(readUntil("-->"), m_names));
    } else {
        expectText("DOCTYPE");
        readUntil(">");
    }
}

// Reads nodes into the parent's child list until the end of input or an end
// tag, whose "/" is left current. With contentMayBeValue, an element whose
// whole content is one text run or one CDATA section keeps it as its value,
// standing for that child: it saves a list and a node for the commonest leaf.
void Reader::parseNodes(TXmlNode& parent, bool contentMayBeValue) {
    // Records where this level's children start on the shared stack; the destructor attaches them
    // if an exception leaves the call.
    PendingChildren children(m_children, parent);
    // Content that may yet be the element's value: the first text run or
    // CDATA section, before any other node.
    bool valueMode = contentMayBeValue;
    ValueStandsFor pending = ValueStandsFor::Value;
    Variant pendingValue;
    auto nodeFor = [&](Variant content, ValueStandsFor kind) -> TXmlNode& {
        if (kind == ValueStandsFor::CDataChild)
            return *new TXmlCDATASection(content.stringValue(), m_names);
        return *new TXmlText(std::move(content), m_names);
    };
    // Runs before any node is added. A held value becomes a real child first, which keeps document
    // order, and value mode ends: in "<a>hi<b/></a>", "hi" becomes a text child ahead of b.
    auto toChildren = [&]() -> PendingChildren& {
        if (valueMode && pending != ValueStandsFor::Value)
            children.add(nodeFor(std::move(pendingValue), pending));
        valueMode = false;
        pending = ValueStandsFor::Value;
        return children;
    };
    // Only content that comes first is held as the value; later text or CDATA is always added as a
    // node.
    auto append = [&](std::string_view content, ValueStandsFor kind) {
        if (valueMode && pending == ValueStandsFor::Value) {
            pendingValue = Variant(content);
            pending = kind;
        } else {
            toChildren().add(nodeFor(Variant(content), kind));
        }
    };

    while (!atEnd()) {
        bool blank = false;
        std::string_view run = textRun(blank);
        // Blank runs are dropped unless white space is kept, so indentation between elements makes
        // no node and does not end value mode.
        if (m_keepWhiteSpace || !blank)
            append(run, ValueStandsFor::TextChild);
        // textRun leaves "<" or the end current. If that "<" is the input's last byte, the loop
        // ends.
        if (atEnd() || !next())
            break;
        char c = current();
        if (c == '/')
            break;
        if (c == '?') {
            readInstruction(toChildren());
        } else if (c == '!') {
            if (!next())
                continue;
            if (current() == '[') {
                expectText("[CDATA[");
                append(readUntil("]]>"), ValueStandsFor::CDataChild);
            } else {
                readCommentOrDoctype(toChildren());
            }
        } else {
            readElement(toChildren());
        }
    }
    // pending leaves Value only in value mode, which is used only for an element's content, so the
    // parent is an element here. For "<a>hi</a>", "hi" becomes a's value and no child node is
    // made.
    if (pending != ValueStandsFor::Value)
        static_cast<TXmlElement&>(parent).setChildValue(std::move(pendingValue), pending);
    // After this the stack is back at its start, so the destructor's attach finds nothing to do.
    children.attach();
}

} // namespace

// Appends this level's entries, from m_start to the top, in one call, then trims the stack back to
// m_start so the enclosing level's entries are on top again. With no entries it does nothing.
void PendingChildren::attach() {
    if (m_stack.size() == m_start)
        return;
    m_parent.children().append(m_stack.data() + m_start,
                               static_cast<std::int32_t>(m_stack.size() - m_start));
    m_stack.resize(m_start);
}

// Levels 0 to MaxXmlNestingDepth − 1 pass; opening level MaxXmlNestingDepth raises.
void checkNestingDepth(int depth) {
    if (depth >= MaxXmlNestingDepth)
        fail(nestingTooDeepMessage(MaxXmlNestingDepth));
}

// Each call makes a fresh Reader, so the name cache and tokens start empty. The top level is read
// with contentMayBeValue false, so its text always becomes nodes.
void ParseNodes(TXmlNode& parent, TXmlSource& source, bool keepWhiteSpace) {
    TXmlNameTable& names = *parent.m_nameTable;
    try {
        Reader(source, names, keepWhiteSpace).parseNodes(parent, false);
    } catch (Exception& error) {
        // An error with no offset yet gets the source's offset where reading stopped.
        if (!error.Offset)
            error.Offset = source.Offset();
        throw;
    }
}

} // namespace kestrel::xml
