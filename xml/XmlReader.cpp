#include "XmlReader.h"

#include "AnsiChars.h"

#include <cstring>

namespace kestrel::xml {
namespace {

[[noreturn]] void fail(const std::string& message) { throw Exception(message); }

[[noreturn]] void expected(std::string_view what) {
    fail("Ожидается \"" + std::string(what) + "\"");
}

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// A name as read: its bytes (in the source's window or a token) and its hash.
struct Name {
    std::string_view Text;
    std::uint32_t Hash;
};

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

    void readElement(TXmlNodeList& list);
    void readAttributes(TXmlNode& node);
    void readInstruction(TXmlNodeList& list);
    void readMarkupDeclaration(TXmlNodeList& list);

    TXmlSource& m_source;
    TXmlNameTable& m_names;
    bool m_keepWhiteSpace;
    TXmlTokens m_tokens;
    int m_depth = 0;
};

void Reader::skipBlanks() {
    while (!atEnd() && isBlank(current()))
        next();
}

void Reader::expectChar(char c) {
    if (atEnd() || current() != c)
        expected(std::string_view(&c, 1));
    next();
}

void Reader::expectText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (atEnd() || current() != text[i])
            expected(text.substr(i));
        next();
    }
}

Name Reader::readName() {
    if (atEnd() || !ansi::is(current(), ansi::NameStart))
        fail("Имя должно начинаться с буквы или \"_\"");
    // Most names lie within the window and are used from there.
    const char* start = m_source.m_pos;
    const char* p = start;
    std::uint32_t hash = 0;
    do {
        hash = hash * 33 + static_cast<unsigned char>(*p);
        ++p;
    } while (p < m_source.m_end && ansi::is(*p, ansi::NameChar));
    if (p < m_source.m_end) {
        m_source.m_pos = p;
        return {std::string_view(start, static_cast<std::size_t>(p - start)), hash};
    }
    m_tokens.BeginToken();
    m_tokens.AddChars(start, static_cast<std::size_t>(p - start));
    m_source.m_pos = p;
    while (m_source.refill() && ansi::is(current(), ansi::NameChar)) {
        do {
            hash = hash * 33 + static_cast<unsigned char>(current());
            m_tokens.AddChar(current());
            ++m_source.m_pos;
        } while (m_source.m_pos < m_source.m_end && ansi::is(current(), ansi::NameChar));
        if (m_source.m_pos < m_source.m_end)
            break;
    }
    return {m_tokens.TakeToken(), hash};
}

// Everything up to the first occurrence of the terminator, which is consumed.
std::string_view Reader::readUntil(std::string_view terminator) {
    m_tokens.BeginToken();
    std::string& token = m_tokens.top();
    while (true) {
        if (atEnd())
            expected(terminator);
        token += current();
        next();
        if (token.size() >= terminator.size() &&
            std::memcmp(token.data() + token.size() - terminator.size(), terminator.data(),
                        terminator.size()) == 0) {
            token.resize(token.size() - terminator.size());
            return m_tokens.TakeToken();
        }
    }
}

// The characters up to the next "<" or the end, references replaced.
std::string_view Reader::textRun(bool& blank) {
    const char* start = m_source.m_pos;
    const char* stop = static_cast<const char*>(
        std::memchr(start, '<', static_cast<std::size_t>(m_source.m_end - start)));
    const char* limit = stop != nullptr ? stop : m_source.m_end;
    const char* amp = static_cast<const char*>(
        std::memchr(start, '&', static_cast<std::size_t>(limit - start)));
    if (stop != nullptr && amp == nullptr) {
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
        while (p < m_source.m_end && *p != '<' && *p != '&')
            ++p;
        for (const char* q = spanStart; blank && q < p; ++q)
            blank = isBlank(*q);
        m_tokens.AddChars(spanStart, static_cast<std::size_t>(p - spanStart));
        m_source.m_pos = p;
        if (p == m_source.m_end) {
            m_source.refill();
            continue;
        }
        if (*p == '<')
            break;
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
        fail(hexadecimal ? "Ожидается шестнадцатеричное число" : "Ожидается число");
    return value;
}

// A reference, from its "&" to its ";", as the one byte it stands for.
char Reader::readReference() {
    if (!next())
        fail("Ожидается \"#\" или имя упрамляющего символа");
    if (current() == '#') {
        if (!next())
            fail("Ожидается число");
        bool hexadecimal = current() == 'x';
        if (hexadecimal)
            next();
        std::uint32_t value = readNumber(hexadecimal);
        expectChar(';');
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
    expectChar(';');
    if (replacement == '\0')
        fail("Некорректное имя управляющего символа");
    return replacement;
}

std::string_view Reader::quotedValue() {
    const char quote = current();
    next();
    const char* start = m_source.m_pos;
    const char* p = start;
    while (p < m_source.m_end && *p != quote && *p != '&' && *p != '<')
        ++p;
    if (p < m_source.m_end && *p == quote) {
        m_source.m_pos = p;
        next();
        return {start, static_cast<std::size_t>(p - start)};
    }
    m_tokens.BeginToken();
    while (true) {
        if (atEnd())
            expected(std::string_view(&quote, 1));
        char c = current();
        if (c == quote)
            break;
        if (c == '<')
            fail("Символ \"<\" не может использоваться в значениях атрибутов");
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
    skipBlanks();
    while (!atEnd() && ansi::is(current(), ansi::NameStart)) {
        Name name = readName();
        std::int32_t nameId = m_names.intern(name.Text, name.Hash);
        skipBlanks();
        expectChar('=');
        skipBlanks();
        if (atEnd())
            fail("Ожидается значение атрибута");
        if (current() != '"' && current() != '\'')
            fail("Ожидается строковая константа");
        node.setAttr(nameId, Variant(quotedValue()));
        skipBlanks();
    }
}

void Reader::readElement(TXmlNodeList& list) {
    Name name = readName();
    std::int32_t nameId = m_names.intern(name.Text, name.Hash);
    if (atEnd())
        fail("Не завершено определение элемента");
    char c = current();
    if (!isBlank(c) && c != '/' && c != '>')
        fail("Некорретный символ в имени элемента");
    auto* element = new TXmlElement(nameId, m_names);
    list.insert(-1, *element);
    readAttributes(*element);
    if (current() == '/') {
        expectText("/>");
        return;
    }
    expectChar('>');
    // Each level of elements costs the reader (and later the writer and the
    // freeing of the tree) some stack; a fixed limit keeps a hostile document
    // from exhausting it.
    if (++m_depth > MaxXmlNestingDepth)
        fail("Слишком глубокая вложенность элементов: допускается не более " +
             std::to_string(MaxXmlNestingDepth) + " уровней");
    parseNodes(*element, true);
    --m_depth;
    expectChar('/');
    expectText(m_names.name(nameId));
    skipBlanks();
    expectChar('>');
}

void Reader::readInstruction(TXmlNodeList& list) {
    next();
    Name name = readName();
    std::int32_t targetId = m_names.intern(name.Text, name.Hash);
    auto* instruction = new TXmlProcessingInstruction(targetId, {}, m_names);
    list.insert(-1, *instruction);
    if (targetId == TXmlNameTable::XmlId) {
        readAttributes(*instruction);
        expectText("?>");
    } else {
        instruction->SetText(readUntil("?>"));
    }
}

// After "<!": a comment, a CDATA section or a document type declaration.
void Reader::readMarkupDeclaration(TXmlNodeList& list) {
    if (!next())
        return;
    if (current() == '-') {
        expectText("--");
        list.insert(-1, *new TXmlComment(readUntil("-->"), m_names));
    } else if (current() == '[') {
        expectText("[CDATA[");
        list.insert(-1, *new TXmlCDATASection(readUntil("]]>"), m_names));
    } else {
        expectText("DOCTYPE");
        readUntil(">");
    }
}

// Reads nodes into the parent's child list until the end of input or an end
// tag, whose "/" is left current. With textMayBeValue, content that is a
// single text run becomes the element's value standing for that text child,
// which saves the list and the node for the commonest leaf.
void Reader::parseNodes(TXmlNode& parent, bool textMayBeValue) {
    TXmlNodeList* list = textMayBeValue ? nullptr : &parent.children();
    bool pending = false;
    Variant pendingText;
    auto children = [&]() -> TXmlNodeList& {
        if (list == nullptr) {
            list = &parent.children();
            if (pending)
                list->insert(-1, *new TXmlText(pendingText, m_names));
            pending = false;
        }
        return *list;
    };

    while (!atEnd()) {
        bool blank = false;
        std::string_view run = textRun(blank);
        if (m_keepWhiteSpace || !blank) {
            if (list == nullptr && !pending) {
                pendingText = Variant(run);
                pending = true;
            } else {
                children().insert(-1, *new TXmlText(Variant(run), m_names));
            }
        }
        if (atEnd() || !next())
            break;
        char c = current();
        if (c == '/')
            break;
        if (c == '?')
            readInstruction(children());
        else if (c == '!')
            readMarkupDeclaration(children());
        else
            readElement(children());
    }
    if (pending)
        static_cast<TXmlElement&>(parent).setTextChildValue(pendingText);
}

} // namespace

void ParseNodes(TXmlNode& parent, TXmlSource& source, bool keepWhiteSpace) {
    TXmlNameTable& names = *parent.m_nameTable;
    Reader(source, names, keepWhiteSpace).parseNodes(parent, false);
}

} // namespace kestrel::xml
