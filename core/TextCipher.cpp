// Text cipher operations on the Decrypt component.
#include "core/TextCipher.h"

#include "core/Base64.h"

#include <exception>
#include <utility>

namespace vx {
namespace {

// Keys the cipher for one operation and restarts and wipes it at the end, on every path, so
// that no key material stays in the object between operations.
class KeyedSession {
public:
    KeyedSession(TDCP_cast128& cipher, std::string_view keyText) : m_cipher(cipher) {
        m_cipher.SetKeyFromText(keyText);
    }
    ~KeyedSession() {
        m_cipher.RestartChain();
        m_cipher.Wipe();
    }
    KeyedSession(const KeyedSession&) = delete;
    KeyedSession& operator=(const KeyedSession&) = delete;

private:
    TDCP_cast128& m_cipher;
};

} // namespace

TextCipher::TextCipher(std::string lineKey, bool forgivingDecryptText)
    : m_lineKey(std::move(lineKey)), m_forgivingDecryptText(forgivingDecryptText) {}

void TextCipher::EncryptLines(std::vector<std::string>& lines) {
    KeyedSession session(m_decrypt, m_lineKey);
    for (std::string& line : lines) {
        m_decrypt.EncryptCFB8(line.data(), line.data(), line.size());
        line = Base64Encode(line);
    }
}

void TextCipher::DecryptLines(std::vector<std::string>& lines, std::size_t* failedLine) {
    KeyedSession session(m_decrypt, m_lineKey);
    std::vector<std::string> plain(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            plain[i] = Base64Decode(lines[i]);
        } catch (...) {
            if (failedLine)
                *failedLine = i;
            throw;
        }
        m_decrypt.DecryptCFB8(plain[i].data(), plain[i].data(), plain[i].size());
    }
    lines.swap(plain);
}

std::string TextCipher::EncryptText(std::string_view plain) {
    return EncryptText(plain, m_lineKey);
}

std::string TextCipher::EncryptText(std::string_view plain, std::string_view keyText) {
    KeyedSession session(m_decrypt, keyText);
    if (plain.empty())
        return {};
    std::string bytes(plain);
    m_decrypt.EncryptCFB8(bytes.data(), bytes.data(), bytes.size());
    return Base64Encode(bytes);
}

std::string TextCipher::DecryptText(std::string_view base64) {
    if (!m_forgivingDecryptText)
        return DecryptText(base64, m_lineKey);
    try {
        return DecryptText(base64, m_lineKey);
    } catch (const std::exception&) {
        return {};
    }
}

std::string TextCipher::DecryptText(std::string_view base64, std::string_view keyText) {
    KeyedSession session(m_decrypt, keyText);
    if (base64.empty())
        return {};
    std::string bytes = Base64Decode(base64);
    m_decrypt.DecryptCFB8(bytes.data(), bytes.data(), bytes.size());
    return bytes;
}

} // namespace vx
