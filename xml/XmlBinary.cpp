#include "XmlBinary.h"

#include "GatheredAttrs.h"
#include "XmlMessages.h"
#include "XmlReader.h"

#include "platform/Codepage.h"

#include <algorithm>
#include <vector>

namespace kestrel::xml {

namespace {

[[noreturn]] void readError() {
    throw Exception(DataReadError);
}

// A table asks for this many buckets at most: each costs memory before a
// single name is filed, and a bucket count is not bounded by the size of the
// file that states it. Tables are made with 4096.
constexpr std::int32_t MaxBucketCount = 1 << 20;

// windows-1251 maps only into the Basic Multilingual Plane, so its UTF-8 has
// sequences of at most three bytes, each one UTF-16 unit.
std::u16string ansiToUtf16(std::string_view ansi) {
    const std::string utf8 = platform::ansiToUtf8(ansi);
    std::u16string utf16;
    utf16.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        utf16 += static_cast<char16_t>(c);
        i += length;
    }
    return utf16;
}

std::u16string utf16FromBytes(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = fromLittleEndian<char16_t>(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                              2 * i);
    return units;
}

class BinaryWriter {
public:
    explicit BinaryWriter(TBinXmlWriter& out) : m_out(out) {}

    void nameTable(const TXmlNameTable& table);
    void body(TXmlNode& node);

private:
    void child(TXmlNode& node);
    void string(std::string_view text);
    void utf16(std::u16string_view units);
    void value(const Variant& v);
    void bytes(std::string_view data) {
        m_out.writeCompact(static_cast<std::int32_t>(data.size()));
        m_out.Write(data.data(), data.size());
    }

    TBinXmlWriter& m_out;
};

void BinaryWriter::utf16(std::u16string_view units) {
    m_out.writeCompact(static_cast<std::int32_t>(units.size()));
    for (char16_t unit : units)
        m_out.writeRaw(unit);
}

// Names and character data: 8-bit text, or UTF-16 under option bit 0.
void BinaryWriter::string(std::string_view text) {
    if ((m_out.Options() & BinaryOptionUtf16) != 0)
        utf16(ansiToUtf16(text));
    else
        bytes(text);
}

//   kind                           payload
//   0 empty, 1 null                none
//   2, 18 (16-bit), 11 boolean     2 bytes; true is 0xFFFF
//   3, 19 (32-bit), 4 single       4 bytes
//   5 double, 7 date, 6 currency,  8 bytes; a date in days since 30 Dec 1899,
//   20 (64-bit)                    currency as its integer scaled by 10000
//   16, 17 (bytes)                 1 byte
//   8 wide string                  length in UTF-16 units, 2 bytes a unit
//   256 string, 0x2011 byte array  length, then the bytes
void BinaryWriter::value(const Variant& v) {
    const VariantKind kind = v.kind();
    m_out.writeCompact(kind);
    switch (kind) {
    case varEmpty:
    case varNull:
        return;
    case varSmallint:
        return m_out.writeRaw(static_cast<std::int16_t>(v.integerValue()));
    case varWord:
        return m_out.writeRaw(static_cast<std::uint16_t>(v.integerValue()));
    case varBoolean:
        return m_out.writeRaw(static_cast<std::uint16_t>(v.integerValue() != 0 ? 0xFFFF : 0));
    case varInteger:
        return m_out.writeRaw(static_cast<std::int32_t>(v.integerValue()));
    case varLongWord:
        return m_out.writeRaw(static_cast<std::uint32_t>(v.integerValue()));
    case varSingle:
        return m_out.writeRaw(static_cast<float>(v.floatValue()));
    case varDouble:
    case varDate:
        return m_out.writeRaw(v.floatValue());
    case varCurrency:
    case varInt64:
        return m_out.writeRaw(v.integerValue());
    case varShortInt:
        return m_out.writeRaw(static_cast<std::int8_t>(v.integerValue()));
    case varByte:
        return m_out.writeRaw(static_cast<std::uint8_t>(v.integerValue()));
    case varOleStr:
        return utf16(v.wideValue());
    case varString:
    case varByteArray:
        return bytes(v.stringValue());
    }
    throw Exception(ValueWriteKindError);
}

void BinaryWriter::nameTable(const TXmlNameTable& table) {
    m_out.writeCompact(table.count());
    for (std::int32_t id = 0; id < table.count(); ++id)
        string(table.name(id));
    const std::size_t buckets = table.bucketCount();
    m_out.writeCompact(static_cast<std::int32_t>(buckets));
    std::int32_t filled = 0;
    for (std::size_t i = 0; i < buckets; ++i)
        filled += !table.bucket(i).empty();
    m_out.writeCompact(filled);
    for (std::size_t i = 0; i < buckets; ++i) {
        const std::vector<TXmlNameTable::Entry>& entries = table.bucket(i);
        if (entries.empty())
            continue;
        m_out.writeCompact(static_cast<std::int32_t>(i));
        m_out.writeCompact(static_cast<std::int32_t>(entries.size()));
        for (const TXmlNameTable::Entry& entry : entries)
            m_out.writeRaw(entry.Id);
    }
}

void BinaryWriter::body(TXmlNode& node) {
    m_out.writeCompact(node.m_attrCount);
    for (std::int32_t i = 0; i < node.m_attrCount; ++i) {
        m_out.writeCompact(node.attrs()[i].NameId);
        value(node.attrs()[i].Value);
    }
    // An element read from text may still hold its one text or CDATA child
    // as its value; it is written as the child it stands for, after any others.
    const TXmlNodeList* list = node.existingChildren();
    const std::int32_t listed = list != nullptr ? list->count() : 0;
    const auto standsFor = node.m_nodeType == NODE_ELEMENT
                               ? static_cast<TXmlElement&>(node).m_valueStandsFor
                               : ValueStandsFor::Value;
    m_out.writeCompact(listed + (standsFor != ValueStandsFor::Value));
    for (std::int32_t i = 0; i < listed; ++i)
        child(list->at(i));
    if (standsFor == ValueStandsFor::TextChild) {
        m_out.writeByte(NODE_TEXT);
        value(static_cast<TXmlElement&>(node).value());
    } else if (standsFor == ValueStandsFor::CDataChild) {
        m_out.writeByte(NODE_CDATA_SECTION);
        string(static_cast<TXmlElement&>(node).value().stringValue());
    }
}

void BinaryWriter::child(TXmlNode& node) {
    switch (node.m_nodeType) {
    case NODE_ELEMENT: {
        auto& element = static_cast<TXmlElement&>(node);
        m_out.writeByte(NODE_ELEMENT);
        m_out.writeCompact(element.m_nameId);
        // A value stands for no child only when it is the element's own.
        if (element.hasChildren() || element.m_valueStandsFor != ValueStandsFor::Value)
            value(Variant());
        else
            value(element.value());
        return body(element);
    }
    case NODE_TEXT:
        m_out.writeByte(NODE_TEXT);
        return value(static_cast<TXmlText&>(node).value());
    case NODE_CDATA_SECTION:
        m_out.writeByte(NODE_CDATA_SECTION);
        return string(static_cast<TXmlCDATASection&>(node).data());
    case NODE_COMMENT:
        m_out.writeByte(NODE_COMMENT);
        return string(static_cast<TXmlComment&>(node).data());
    case NODE_PROCESSING_INSTRUCTION:
        m_out.writeByte(NODE_PROCESSING_INSTRUCTION);
        m_out.writeCompact(node.m_nameId);
        string(static_cast<TXmlProcessingInstruction&>(node).data());
        return body(node);
    default:
        throw Exception(BinaryWriteNodeTypeError);
    }
}

// Every count and length in the file is checked against the bytes that
// remain before anything is made for it, so that a length that lies ends in
// DataReadError rather than in a huge allocation.
class BinaryReader {
public:
    BinaryReader(TBinXmlReader& in, TXmlNameTable& names) : m_in(in), m_names(names) {}

    void nameTable();
    void body(TXmlNode& node, int depth);

private:
    void attributes(TXmlNode& node);
    void children(TXmlNode& node, std::size_t count, int depth);
    void onlyChild(TXmlElement& element, int depth);
    void child(PendingChildren& list, std::uint8_t type, int depth);
    std::string string();
    std::u16string utf16();
    Variant value();

    TBinXmlReader& m_in;
    TXmlNameTable& m_names;
    std::string m_scratch;
    std::vector<TXmlAttrData> m_attributes;
    // The children read so far at every open level, innermost last.
    std::vector<TXmlNode*> m_children;
};

std::u16string BinaryReader::utf16() {
    const std::size_t units = m_in.readCount();
    return utf16FromBytes(m_in.readView(2 * units, m_scratch));
}

std::string BinaryReader::string() {
    if ((m_in.Options() & BinaryOptionUtf16) != 0)
        return platform::utf16ToAnsi(utf16());
    return std::string(m_in.readView(m_in.readCount(), m_scratch));
}

// The payloads as BinaryWriter::value draws them.
Variant BinaryReader::value() {
    switch (m_in.readCompact()) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::null();
    case varSmallint:
        return Variant::smallint(m_in.readRaw<std::int16_t>());
    case varWord:
        return Variant::word(m_in.readRaw<std::uint16_t>());
    case varBoolean:
        return Variant(m_in.readRaw<std::uint16_t>() != 0);
    case varInteger:
        return Variant(m_in.readRaw<std::int32_t>());
    case varLongWord:
        return Variant::longWord(m_in.readRaw<std::uint32_t>());
    case varSingle:
        return Variant::single(m_in.readRaw<float>());
    case varDouble:
        return Variant(m_in.readRaw<double>());
    case varDate:
        return Variant::date(m_in.readRaw<double>());
    case varCurrency:
        return Variant::currency(m_in.readRaw<std::int64_t>());
    case varInt64:
        return Variant::int64(m_in.readRaw<std::int64_t>());
    case varShortInt:
        return Variant::shortInt(m_in.readRaw<std::int8_t>());
    case varByte:
        return Variant::byte(m_in.readRaw<std::uint8_t>());
    case varOleStr:
        return Variant::wide(utf16());
    case varString:
        return Variant(m_in.readView(m_in.readCount(), m_scratch));
    case varByteArray:
        return Variant::bytes(m_in.readView(m_in.readCount(), m_scratch));
    default:
        throw Exception(ValueReadKindError);
    }
}

void BinaryReader::nameTable() {
    const std::size_t count = m_in.readCount();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(string());
    const std::int32_t buckets = m_in.readCompact();
    if (buckets < 1 || buckets > MaxBucketCount)
        readError();
    m_names.reset(std::move(names), static_cast<std::size_t>(buckets));
    const std::size_t filled = m_in.readCount();
    for (std::size_t i = 0; i < filled; ++i) {
        const std::int32_t bucket = m_in.readCompact();
        if (bucket < 0 || bucket >= buckets)
            readError();
        const std::size_t ids = m_in.readCount();
        for (std::size_t k = 0; k < ids; ++k) {
            const auto id = m_in.readRaw<std::int32_t>();
            if (id < 0 || id >= m_names.count())
                readError();
            m_names.place(static_cast<std::size_t>(bucket), id);
        }
    }
}

void BinaryReader::attributes(TXmlNode& node) {
    const std::size_t count = m_in.readCount();
    gatherAttrs(node, m_attributes, [&](GatheredAttrs& gathered) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t nameId = m_in.readCompact();
            gathered.add(nameId, value());
        }
    });
}

// The node is new, or a document that its load has cleared: it has no
// attributes to remove first.
void BinaryReader::body(TXmlNode& node, int depth) {
    attributes(node);
    if (const std::size_t count = m_in.readCount(); count > 0)
        children(node, count, depth);
}

void BinaryReader::children(TXmlNode& node, std::size_t count, int depth) {
    if (count == 1 && node.m_nodeType == NODE_ELEMENT &&
        static_cast<TXmlElement&>(node).value().isEmpty())
        return onlyChild(static_cast<TXmlElement&>(node), depth);
    PendingChildren pending(m_children, node);
    for (std::size_t i = 0; i < count; ++i)
        child(pending, m_in.readByte(), depth);
}

// An element whose one child is a text or a CDATA section keeps it as its
// value, standing for that child, as the text reader does: the commonest
// leaf then needs no list and no node of its own.
void BinaryReader::onlyChild(TXmlElement& element, int depth) {
    const std::uint8_t type = m_in.readByte();
    if (type == NODE_CDATA_SECTION)
        return element.setChildValue(Variant(string()), ValueStandsFor::CDataChild);
    PendingChildren pending(m_children, element);
    if (type != NODE_TEXT)
        return child(pending, type, depth);
    Variant text = value();
    if (text.kind() == varString)
        return element.setChildValue(std::move(text), ValueStandsFor::TextChild);
    pending.add(*new TXmlText(std::move(text), m_names));
}

void BinaryReader::child(PendingChildren& list, std::uint8_t type, int depth) {
    switch (type) {
    case NODE_ELEMENT: {
        checkNestingDepth(depth);
        auto* element = new TXmlElement(m_in.readCompact(), m_names);
        list.add(*element);
        if (Variant own = value(); !own.isEmpty())
            element->setChildValue(std::move(own), ValueStandsFor::Value);
        return body(*element, depth + 1);
    }
    case NODE_TEXT: {
        auto* text = new TXmlText(Variant(), m_names);
        list.add(*text);
        return text->SetValue(value());
    }
    case NODE_CDATA_SECTION:
        list.add(*new TXmlCDATASection(string(), m_names));
        return;
    case NODE_COMMENT:
        list.add(*new TXmlComment(string(), m_names));
        return;
    case NODE_PROCESSING_INSTRUCTION: {
        checkNestingDepth(depth);
        const std::int32_t targetId = m_in.readCompact();
        auto* instruction = new TXmlProcessingInstruction(targetId, string(), m_names);
        list.add(*instruction);
        return body(*instruction, depth + 1);
    }
    default:
        throw Exception(BinaryReadNodeTypeError);
    }
}

} // namespace

std::size_t TBinXmlReader::readCount() {
    const std::int32_t count = readCompact();
    if (count < 0)
        readError();
    return static_cast<std::size_t>(count);
}

std::string_view TBinXmlReader::readView(std::size_t n, std::string& scratch) {
    if (n <= window()) {
        std::string_view view(m_pos, n);
        m_pos += n;
        return view;
    }
    if (n > available())
        readError();
    scratch.resize(n);
    readBeyond(scratch.data(), n);
    return scratch;
}

TStmXmlReader::TStmXmlReader(TStream& stream) : m_stream(stream), m_buffer(new char[BufferSize]) {
    const std::int64_t remaining = stream.Size() - stream.Position();
    m_unbuffered = remaining > 0 ? static_cast<std::uint64_t>(remaining) : 0;
    m_pos = m_end = m_buffer.get();
    readOptions();
}

// The buffered bytes, the rest straight from the stream, then the buffer
// refilled with what follows.
void TStmXmlReader::readBeyond(char* to, std::size_t n) {
    if (n > available())
        readError();
    const std::size_t held = std::min(window(), n);
    if (held > 0)
        std::memcpy(to, m_pos, held);
    const std::size_t rest = n - held;
    if (rest > 0)
        m_stream.ReadBuffer(to + held, rest);
    m_unbuffered -= rest;
    const auto refill = static_cast<std::size_t>(std::min<std::uint64_t>(m_unbuffered, BufferSize));
    m_stream.ReadBuffer(m_buffer.get(), refill);
    m_unbuffered -= refill;
    m_pos = m_buffer.get();
    m_end = m_buffer.get() + refill;
}

TStrXmlReader::TStrXmlReader(std::string_view text) {
    text.remove_prefix(std::min(text.size(), BinaryMarker.size()));
    m_pos = text.data();
    m_end = text.data() + text.size();
    readOptions();
}

void TStrXmlReader::readBeyond(char*, std::size_t) {
    readError();
}

TBinXmlWriter::TBinXmlWriter(std::int32_t options)
    : m_buffer(new char[BufferSize]), m_options(options) {
    Write(BinaryMarker.data(), BinaryMarker.size());
    writeRaw(options);
}

// The compact integer as TBinXmlReader::readCompact draws it.
void TBinXmlWriter::writeCompact(std::int32_t value) {
    if (value >= 0 && value <= 0x7F) {
        writeByte(static_cast<std::uint8_t>(value));
    } else if (value >= 0x80 && value <= 0x7EFF) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(0x80 + (value >> 8)),
                                        static_cast<unsigned char>(value & 0xFF)};
        Write(bytes, 2);
    } else {
        unsigned char bytes[5] = {0xFF};
        toLittleEndian(value, bytes + 1);
        Write(bytes, 5);
    }
}

void TBinXmlWriter::Flush() {
    if (m_used > 0)
        writeOut(m_buffer.get(), m_used);
    m_used = 0;
}

// What the buffer cannot take goes out after the buffered bytes, unbuffered.
void TBinXmlWriter::writeBeyond(const char* from, std::size_t n) {
    Flush();
    writeOut(from, n);
}

void writeBinaryDocument(TBinXmlWriter& writer, TXmlDocument& document) {
    BinaryWriter out(writer);
    out.nameTable(*document.m_nameTable);
    out.body(document);
    writer.Flush();
}

void readBinaryDocument(TBinXmlReader& reader, TXmlDocument& document) {
    BinaryReader in(reader, *document.m_nameTable);
    in.nameTable();
    in.body(document, 0);
}

} // namespace kestrel::xml
