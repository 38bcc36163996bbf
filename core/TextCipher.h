// The text cipher of the data modules: texts enciphered with CAST-128 in 8-bit cipher feedback
// under a key made from a key text, carried as Base64. Each operation keys the `Decrypt`
// component, works, and wipes it again, also when it fails.
#pragma once

#include "core/Cast128.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Deciphered lines in one buffer, which is wiped when they go.
class PlainLines {
public:
    PlainLines() = default;
    ~PlainLines();
    PlainLines(const PlainLines&) = delete;
    PlainLines& operator=(const PlainLines&) = delete;

    std::size_t size() const { return m_ends.size(); }
    std::string_view operator[](std::size_t i) const
    {
        const std::size_t start = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(start, m_ends[i] - start);
    }

private:
    friend class TextCipher;
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
};

class TextCipher {
public:
    // `lineKey` keys the line operations and the texts without a key of their own. With
    // `forgivingDecryptText`, DecryptText under the line key returns "" where it would throw.
    TextCipher(std::string lineKey, bool forgivingDecryptText);

    // Enciphers the lines as one stream (the chain runs on from line to line) and replaces each
    // by its Base64 form.
    void EncryptLines(std::vector<std::string>& lines);
    // The reverse. Throws vx::Error "Base64: Incorrect string format" for a line whose length is
    // not a multiple of 4 and leaves `lines` as they were; `failedLine` then gets its index.
    void DecryptLines(std::vector<std::string>& lines, std::size_t* failedLine = nullptr);
    // The same for lines that stay where they are (a file read whole), into `plain`; throws as
    // above and leaves `plain` unchanged then.
    void DecryptLines(const std::vector<std::string_view>& lines, PlainLines& plain, std::size_t* failedLine = nullptr);

    // One text from a fresh chain; "" gives "".
    std::string EncryptText(std::string_view plain);
    std::string EncryptText(std::string_view plain, std::string_view keyText);
    // Throw vx::Error "Base64: Incorrect string format" for a malformed text (except the
    // forgiving variant, above).
    std::string DecryptText(std::string_view base64);
    std::string DecryptText(std::string_view base64, std::string_view keyText);

    TDCP_cast128& Decrypt() { return m_decrypt; }

private:
    TDCP_cast128 m_decrypt;
    std::string m_lineKey;
    bool m_forgivingDecryptText;
};

} // namespace vx
