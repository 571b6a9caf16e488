#pragma once

// The binary form of a document: the name table and the tree with typed
// values, behind a 14-byte marker. Numbers are little-endian.
//
//   marker       "< binary-xml >"
//   options      int32; bit 0: names and character data in UTF-16
//   name table   count N, N strings, bucket count B, count K of non-empty
//                buckets, K x (bucket index, id count M, M x int32 id)
//   body         of the document
//
//   body         attribute count A, A x (name id, value), child count C,
//                C x (type byte, then by type:
//                     1 element      name id, value, body
//                     3 text         value
//                     4 CDATA        string
//                     8 comment      string
//                     7 instruction  target id, string, body)
//   value        kind, then its payload (see readValue)
//
// Counts, lengths, ids and kinds are compact integers (see writeCompact).

#include "Stream.h"
#include "XmlNodes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrel::xml {

inline constexpr std::string_view BinaryMarker = "< binary-xml >";

// Strings of names and character data in UTF-16 instead of 8-bit text.
inline constexpr std::int32_t BinaryOptionUtf16 = 1;

// The unsigned integer as wide as T.
template <std::size_t Size> struct BitsOf;
template <> struct BitsOf<1> { using Type = std::uint8_t; };
template <> struct BitsOf<2> { using Type = std::uint16_t; };
template <> struct BitsOf<4> { using Type = std::uint32_t; };
template <> struct BitsOf<8> { using Type = std::uint64_t; };

template <class T> T fromLittleEndian(const unsigned char* bytes) {
    using Bits = typename BitsOf<sizeof(T)>::Type;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<Bits>(bits | static_cast<Bits>(bytes[i]) << (8 * i));
    return std::bit_cast<T>(bits);
}

template <class T> void toLittleEndian(T value, unsigned char* bytes) {
    auto bits = std::bit_cast<typename BitsOf<sizeof(T)>::Type>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Bytes of the binary form, from a window that the derived reader keeps
// filled; reads within the window stay inline.
class TBinXmlReader {
public:
    virtual ~TBinXmlReader() = default;
    TBinXmlReader(const TBinXmlReader&) = delete;
    TBinXmlReader& operator=(const TBinXmlReader&) = delete;

    std::int32_t Options() const { return m_options; }

    // Exactly n bytes, or DataReadError when fewer remain.
    void Read(void* to, std::size_t n) {
        if (n <= window()) {
            if (n > 0)
                std::memcpy(to, m_pos, n);
            m_pos += n;
        } else {
            readBeyond(static_cast<char*>(to), n);
        }
    }
    std::uint8_t readByte() {
        if (m_pos < m_end)
            return static_cast<std::uint8_t>(*m_pos++);
        std::uint8_t byte;
        readBeyond(reinterpret_cast<char*>(&byte), 1);
        return byte;
    }
    template <class T> T readRaw() {
        unsigned char bytes[sizeof(T)];
        Read(bytes, sizeof bytes);
        return fromLittleEndian<T>(bytes);
    }
    //   value            bytes
    //   0 to 127         the value
    //   128 to 32511     0x80 + (value >> 8), value & 0xFF
    //   any other        0xFF, the value as int32
    std::int32_t readCompact() {
        const std::uint8_t first = readByte();
        if (first <= 0x7F)
            return first;
        if (first == 0xFF)
            return readRaw<std::int32_t>();
        return (first & 0x7F) << 8 | readByte();
    }
    // A compact count or length, which cannot be negative.
    std::size_t readCount();
    // n bytes, viewed in the window when they lie in it, else copied to `scratch`.
    std::string_view readView(std::size_t n, std::string& scratch);
    // The bytes that remain to be read.
    std::uint64_t available() const { return window() + m_unbuffered; }

protected:
    TBinXmlReader() = default;
    std::size_t window() const { return static_cast<std::size_t>(m_end - m_pos); }
    // The options word, read when a derived reader is ready.
    void readOptions() { m_options = readRaw<std::int32_t>(); }
    // Reads n bytes of which the window holds fewer.
    virtual void readBeyond(char* to, std::size_t n) = 0;

    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    std::uint64_t m_unbuffered = 0; // bytes left beyond the window

private:
    std::int32_t m_options = 0;
};

// Reads a stream from its position to its end through a 64 KiB buffer.
class TStmXmlReader final : public TBinXmlReader {
public:
    static constexpr std::size_t BufferSize = 65536;

    explicit TStmXmlReader(TStream& stream);

private:
    void readBeyond(char* to, std::size_t n) override;

    TStream& m_stream;
    std::unique_ptr<char[]> m_buffer;
};

// Reads a string that begins with the marker, which it passes over unchecked;
// the string is read where it stands and must outlive the reader.
class TStrXmlReader final : public TBinXmlReader {
public:
    explicit TStrXmlReader(std::string_view text);

private:
    void readBeyond(char* to, std::size_t n) override;
};

// Bytes of the binary form into a 64 KiB buffer that the derived writer
// empties; the marker and the options go first.
class TBinXmlWriter {
public:
    static constexpr std::size_t BufferSize = 65536;

    virtual ~TBinXmlWriter() = default;
    TBinXmlWriter(const TBinXmlWriter&) = delete;
    TBinXmlWriter& operator=(const TBinXmlWriter&) = delete;

    std::int32_t Options() const { return m_options; }

    void Write(const void* from, std::size_t n) {
        if (n <= BufferSize - m_used) {
            if (n > 0)
                std::memcpy(m_buffer.get() + m_used, from, n);
            m_used += n;
        } else {
            writeBeyond(static_cast<const char*>(from), n);
        }
    }
    void writeByte(std::uint8_t byte) { Write(&byte, 1); }
    template <class T> void writeRaw(T value) {
        unsigned char bytes[sizeof(T)];
        toLittleEndian(value, bytes);
        Write(bytes, sizeof bytes);
    }
    void writeCompact(std::int32_t value);
    // Hands the buffered bytes on.
    void Flush();

protected:
    explicit TBinXmlWriter(std::int32_t options);
    // Hands n bytes on to the destination.
    virtual void writeOut(const char* from, std::size_t n) = 0;

private:
    void writeBeyond(const char* from, std::size_t n);

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::int32_t m_options;
};

class TStmXmlWriter final : public TBinXmlWriter {
public:
    TStmXmlWriter(TStream& stream, std::int32_t options)
        : TBinXmlWriter(options), m_stream(stream) {}

private:
    void writeOut(const char* from, std::size_t n) override { m_stream.WriteBuffer(from, n); }

    TStream& m_stream;
};

class TStrXmlWriter final : public TBinXmlWriter {
public:
    explicit TStrXmlWriter(std::int32_t options) : TBinXmlWriter(options) {}

    // What was written, once flushed.
    std::string& result() { return m_result; }

private:
    void writeOut(const char* from, std::size_t n) override { m_result.append(from, n); }

    std::string m_result;
};

// Writes the document's name table and body, and flushes.
void writeBinaryDocument(TBinXmlWriter& writer, TXmlDocument& document);

// Reads the name table into the document's own, replacing its names and
// buckets wholly, and then the document's body; the document is already
// cleared. A read that fails keeps what it read before.
void readBinaryDocument(TBinXmlReader& reader, TXmlDocument& document);

} // namespace kestrel::xml
