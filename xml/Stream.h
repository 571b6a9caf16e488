#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::xml {

// A seekable stream of bytes, the way the XML unit reads and writes documents.
class TStream {
public:
    enum class Origin { Beginning, Current, End };

    virtual ~TStream() = default;
    // Reads up to `count` bytes; the number read, 0 at the end.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to `count` bytes; the number written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Moves the position; the new position from the beginning.
    virtual std::int64_t Seek(std::int64_t offset, Origin origin) = 0;

    std::int64_t Position();
    std::int64_t Size();
    // Reads exactly `count` bytes or raises StreamReadError.
    void ReadBuffer(void* buffer, std::size_t count);
    // Writes exactly `count` bytes or raises StreamWriteError.
    void WriteBuffer(const void* buffer, std::size_t count);
};

// A stream over a string held in memory.
class TStringStream final : public TStream {
public:
    TStringStream() = default;
    explicit TStringStream(std::string data) : m_data(std::move(data)) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, Origin origin) override;

    const std::string& DataString() const { return m_data; }

private:
    std::string m_data;
    std::size_t m_position = 0;
};

// A stream over a file; opening a file that cannot be opened raises
// xml::Exception naming the file and the reason.
class TFileStream final : public TStream {
public:
    enum class Mode { OpenRead, Create };

    TFileStream(const std::string& fileName, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, Origin origin) override;

private:
    int m_descriptor;
};

} // namespace kestrel::xml
