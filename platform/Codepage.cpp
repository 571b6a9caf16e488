#include "Codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

namespace kestrel::platform {
namespace {

const iconv_t InvalidDescriptor = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
const std::size_t ConversionFailed = static_cast<std::size_t>(-1);

// Number of input bytes to pass over when iconv refuses the sequence at `text`.
using SkipRule = std::size_t (*)(std::string_view text);

std::size_t skipOneByte(std::string_view) {
    return 1;
}

// A refused UTF-8 sequence is passed over up to the next byte that can start a
// character, so that one bad character costs one "?".
std::size_t skipUtf8Sequence(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// A unit that iconv refuses in UTF-16 is one character: a surrogate pair or a single unit.
std::size_t skipUtf16Character(std::string_view text) {
    if (text.size() >= 4) {
        auto high = static_cast<unsigned char>(text[1]);
        if (high >= 0xD8 && high <= 0xDB)
            return 4;
    }
    return std::min<std::size_t>(2, text.size());
}

class Converter {
public:
    Converter(const char* to, const char* from, std::string_view replacement, SkipRule skip)
        : m_descriptor(iconv_open(to, from)), m_replacement(replacement), m_skip(skip) {
        if (m_descriptor == InvalidDescriptor)
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_descriptor); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string convert(std::string_view input) const {
        iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
        std::string output(input.size() + 16, '\0');
        std::size_t written = 0;
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        while (inLeft > 0) {
            if (output.size() - written < 8)
                output.resize(output.size() * 2);
            char* out = output.data() + written;
            std::size_t outLeft = output.size() - written;
            std::size_t result = iconv(m_descriptor, &in, &inLeft, &out, &outLeft);
            written = output.size() - outLeft;
            if (result != ConversionFailed || errno == E2BIG)
                continue;
            // EILSEQ or a sequence cut short at the end (EINVAL).
            output.replace(written, m_replacement.size(), m_replacement);
            written += m_replacement.size();
            std::size_t skipped = m_skip(std::string_view(in, inLeft));
            in += skipped;
            inLeft -= skipped;
            iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
        }
        output.resize(written);
        return output;
    }

private:
    iconv_t m_descriptor;
    std::string_view m_replacement;
    SkipRule m_skip;
};

} // namespace

std::string ansiToUtf8(std::string_view ansi) {
    thread_local const Converter converter("UTF-8", "CP1251", "\xEF\xBF\xBD", skipOneByte);
    return converter.convert(ansi);
}

std::string utf8ToAnsi(std::string_view utf8) {
    thread_local const Converter converter("CP1251", "UTF-8", "?", skipUtf8Sequence);
    return converter.convert(utf8);
}

std::string utf16ToAnsi(std::u16string_view utf16) {
    thread_local const Converter converter("CP1251", "UTF-16LE", "?", skipUtf16Character);
    return converter.convert(std::string_view(reinterpret_cast<const char*>(utf16.data()),
                                              utf16.size() * sizeof(char16_t)));
}

} // namespace kestrel::platform
