/*
 * Builds the exact-count ReadBuffer and WriteBuffer on each stream's partial Read and Write, and
 * builds Position and Size on Seek alone. The string stream works in memory, and the file stream
 * wraps a POSIX descriptor. Both report the end of data and errors alike by returning 0, which the
 * buffer calls turn into exceptions.
 */
#include "Stream.h"

#include "XmlException.h"
#include "XmlMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrel::xml {

std::int64_t TStream::Position() {
    return Seek(0, Origin::Current);
}

// Puts the position back after seeking to the end; on a file whose lseek fails the result is -1.
std::int64_t TStream::Size() {
    std::int64_t position = Position();
    std::int64_t size = Seek(0, Origin::End);
    Seek(position, Origin::Beginning);
    return size;
}

// Read may move fewer bytes than asked, so this loops until the count is met; a 0 raises, leaving
// what was already read in the buffer.
void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        std::size_t read = Read(bytes, count);
        if (read == 0)
            throw Exception(StreamReadError);
        bytes += read;
        count -= read;
    }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        std::size_t written = Write(bytes, count);
        if (written == 0)
            throw Exception(StreamWriteError);
        bytes += written;
        count -= written;
    }
}

std::size_t TStringStream::Read(void* buffer, std::size_t count) {
    std::size_t available = m_position < m_data.size() ? m_data.size() - m_position : 0;
    std::size_t read = std::min(count, available);
    if (read > 0)
        std::memcpy(buffer, m_data.data() + m_position, read);
    m_position += read;
    return read;
}

// A position past the end is first padded with zero bytes; replace then overwrites and appends, so
// "abcdef" at position 4 written with "XYZ" gives "abcdXYZ" at position 7.
std::size_t TStringStream::Write(const void* buffer, std::size_t count) {
    if (m_position > m_data.size())
        m_data.resize(m_position);
    m_data.replace(m_position, std::min(count, m_data.size() - m_position),
                   static_cast<const char*>(buffer), count);
    m_position += count;
    return count;
}

// Clamped below at 0 but not above, so a later write pads the string up to a far position.
std::int64_t TStringStream::Seek(std::int64_t offset, Origin origin) {
    std::int64_t base = origin == Origin::Beginning ? 0
                        : origin == Origin::Current ? static_cast<std::int64_t>(m_position)
                                                    : static_cast<std::int64_t>(m_data.size());
    m_position = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(m_position);
}

namespace {

int openFile(const std::string& fileName, TFileStream::Mode mode) {
    int flags = mode == TFileStream::Mode::OpenRead ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    // Creating truncates an existing file, 0644 is reduced by the umask, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    int descriptor = open(fileName.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        const char* action =
            mode == TFileStream::Mode::OpenRead ? FileOpenAction : FileCreateAction;
        throw Exception(fileErrorMessage(action, fileName, std::strerror(errno)));
    }
    return descriptor;
}

} // namespace

// The file is opened in the initializer, so a failed open raises before the object exists and the
// destructor never runs on it.
TFileStream::TFileStream(const std::string& fileName, Mode mode)
    : m_descriptor(openFile(fileName, mode)) {}

TFileStream::~TFileStream() {
    close(m_descriptor);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    // Retries calls cut short by a signal; any other error returns 0.
    ssize_t result;
    do
        result = read(m_descriptor, buffer, count);
    while (result < 0 && errno == EINTR);
    return result > 0 ? static_cast<std::size_t>(result) : 0;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    ssize_t result;
    do
        result = write(m_descriptor, buffer, count);
    while (result < 0 && errno == EINTR);
    return result > 0 ? static_cast<std::size_t>(result) : 0;
}

std::int64_t TFileStream::Seek(std::int64_t offset, Origin origin) {
    int whence = origin == Origin::Beginning ? SEEK_SET
                 : origin == Origin::Current ? SEEK_CUR
                                             : SEEK_END;
    off_t position = lseek(m_descriptor, offset, whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

} // namespace kestrel::xml
