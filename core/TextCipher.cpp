// Text cipher operations on the Decrypt component.
#include "core/TextCipher.h"

#include "core/Base64.h"
#include "core/Wipe.h"

#include <exception>
#include <utility>

namespace vx {
namespace {

// Keys the cipher for one operation and restarts and wipes it at the end, on every path, so
// that no key material stays in the object between operations.
class KeyedSession {
public:
    // Sessions on one cipher must not overlap: the inner one's end would wipe the key that the
    // outer one still needs. The public methods therefore open one each or delegate to a method
    // that does.
    KeyedSession(TDCP_cast128& cipher, std::string_view keyText) : m_cipher(cipher)
    {
        m_cipher.SetKeyFromText(keyText);
    }
    ~KeyedSession()
    {
        m_cipher.RestartChain();
        m_cipher.Wipe();
    }
    KeyedSession(const KeyedSession&) = delete;
    KeyedSession& operator=(const KeyedSession&) = delete;

private:
    TDCP_cast128& m_cipher;
};

} // namespace

PlainLines::~PlainLines()
{
    // Wipes the current buffer only, which is why DecryptLines reserves enough room to avoid
    // leaving text in abandoned allocations.
    wipeBytes(m_bytes.data(), m_bytes.size());
}

TextCipher::TextCipher(std::string lineKey, bool forgivingDecryptText)
    : m_lineKey(std::move(lineKey)), m_forgivingDecryptText(forgivingDecryptText)
{
}

void TextCipher::EncryptLines(std::vector<std::string>& lines)
{
    // One session spans all lines. Keying again per line would restart the chain and give text
    // that DecryptLines cannot read back.
    KeyedSession session(m_decrypt, m_lineKey);
    for (std::string& line : lines) {
        // Enciphers in place before the line is replaced by its longer Base64 form.
        m_decrypt.EncryptCFB8(line.data(), line.data(), line.size());
        line = Base64Encode(line);
    }
}

void TextCipher::DecryptLines(std::vector<std::string>& lines, std::size_t* failedLine)
{
    PlainLines plain;
    DecryptLines(std::vector<std::string_view>(lines.begin(), lines.end()), plain, failedLine);
    // Runs only after the whole decipherment succeeded, which is what keeps `lines` intact on a
    // throw.
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = plain[i];
}

// The lines are one stream, so they are deciphered in one pass over all their bytes.
void TextCipher::DecryptLines(const std::vector<std::string_view>& lines, PlainLines& plain, std::size_t* failedLine)
{
    KeyedSession session(m_decrypt, m_lineKey);
    PlainLines result;
    std::size_t total = 0;
    for (std::string_view line : lines)
        total += line.size() / 4 * 3;
    result.m_bytes.reserve(total);
    result.m_ends.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            Base64DecodeAppend(lines[i], result.m_bytes);
        } catch (...) {
            if (failedLine)
                *failedLine = i;
            throw;
        }
        // Ends are cumulative: lines of 3, 0 and 5 bytes give 3, 3 and 8, and the equal pair marks
        // the empty line.
        result.m_ends.push_back(result.m_bytes.size());
    }
    m_decrypt.DecryptCFB8(result.m_bytes.data(), result.m_bytes.data(), result.m_bytes.size());
    // Swapping hands over the result and leaves the previous content of `plain` in `result`, whose
    // destructor wipes it.
    plain.m_bytes.swap(result.m_bytes);
    plain.m_ends.swap(result.m_ends);
}

std::string TextCipher::EncryptText(std::string_view plain)
{
    return EncryptText(plain, m_lineKey);
}

std::string TextCipher::EncryptText(std::string_view plain, std::string_view keyText)
{
    // The session opens before the test for empty text, so the cipher is restarted and wiped in
    // that case too.
    KeyedSession session(m_decrypt, keyText);
    if (plain.empty())
        return {};
    std::string bytes(plain);
    m_decrypt.EncryptCFB8(bytes.data(), bytes.data(), bytes.size());
    return Base64Encode(bytes);
}

std::string TextCipher::DecryptText(std::string_view base64)
{
    if (!m_forgivingDecryptText)
        return DecryptText(base64, m_lineKey);
    try {
        // Picks the two-argument overload, so this is no recursion. Its session has ended by the
        // time the handler runs.
        return DecryptText(base64, m_lineKey);
    } catch (const std::exception&) {
        return {};
    }
}

std::string TextCipher::DecryptText(std::string_view base64, std::string_view keyText)
{
    KeyedSession session(m_decrypt, keyText);
    if (base64.empty())
        return {};
    std::string bytes = Base64Decode(base64);
    m_decrypt.DecryptCFB8(bytes.data(), bytes.data(), bytes.size());
    return bytes;
}

} // namespace vx
