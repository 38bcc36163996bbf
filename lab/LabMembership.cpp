// The membership file and the lab key's seal.
#include "lab/LabMembership.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/WholeFile.h"

#include <sodium.h>

#include <regex>

namespace vx::lab {
namespace {

void requireSodium()
{
    if (sodium_init() < 0)
        throw Error("the cipher library cannot start");
}

std::string hex(const unsigned char* bytes, std::size_t size)
{
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

constexpr std::string_view kUrlName = "url=";
constexpr std::string_view kPcName = "pc=";
constexpr std::string_view kKeyName = "key=";

} // namespace

std::filesystem::path membershipFile(const std::filesystem::path& machineRoot)
{
    return machineRoot / "lab.ini";
}

std::optional<Membership> readMembership(const std::filesystem::path& machineRoot)
{
    const std::filesystem::path file = membershipFile(machineRoot);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::nullopt;
    const std::optional<std::string> read = readWholeFile(file);
    if (!read)
        throw Error("cannot read " + file.string());
    const std::string& bytes = *read;
    Membership membership;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string_view line(bytes.data() + start, end - start);
        if (line.starts_with(kUrlName))
            membership.url = line.substr(kUrlName.size());
        else if (line.starts_with(kPcName))
            membership.pc = line.substr(kPcName.size());
        else if (line.starts_with(kKeyName))
            membership.key = keyOfText(line.substr(kKeyName.size())).value_or("");
        start = end + 1;
    }
    if (membership.url.empty() || membership.pc.empty() || membership.key.size() != kKeyBytes)
        throw Error(file.string() + " is damaged: it lacks the URL, the PC's name or the lab key");
    return membership;
}

void writeMembership(const std::filesystem::path& machineRoot, const Membership& membership)
{
    const std::string bytes = std::string(kUrlName) + membership.url + "\n" + std::string(kPcName) + membership.pc +
                              "\n" + std::string(kKeyName) + keyText(membership.key) + "\n";
    if (std::error_code error = rewriteFile(membershipFile(machineRoot), bytes, {FileAccess::OwnerOnly, {}}))
        throw Error("cannot write " + membershipFile(machineRoot).string() + ": " + error.message());
}

std::string redactedUrl(std::string_view url)
{
    static const std::regex userPassword(R"(^([a-z]+://[^:/@?]*):[^@]*@)");
    static const std::regex keyword(R"((password\s*=\s*)('[^']*'|[^&\s]*))");
    std::string text = std::regex_replace(std::string(url), userPassword, "$1:***@");
    return std::regex_replace(text, keyword, "$1***");
}

std::string newLabKey()
{
    requireSodium();
    std::string key(kKeyBytes, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
}

std::string keyText(std::string_view key)
{
    return hex(reinterpret_cast<const unsigned char*>(key.data()), key.size());
}

std::optional<std::string> keyOfText(std::string_view text)
{
    std::string key(kKeyBytes, '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), text.data(), text.size(), nullptr,
                       &size, &end) != 0 ||
        size != kKeyBytes || end != text.data() + text.size())
        return std::nullopt;
    return key;
}

std::string keyCheck(std::string_view key)
{
    return recordDigest(key, "lab", "key check", "");
}

std::string seal(std::string_view key, std::string_view plain)
{
    requireSodium();
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, reinterpret_cast<const unsigned char*>(key.data()));
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), out, box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

std::optional<std::string> unseal(std::string_view key, std::string_view sealed)
{
    requireSodium();
    std::string box(sealed.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), sealed.data(), sealed.size(),
                          nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(box.data());
    std::string plain(size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   size - crypto_secretbox_NONCEBYTES, in,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    return plain;
}

std::string recordDigest(std::string_view key, std::string_view kind, std::string_view name, std::string_view plain)
{
    requireSodium();
    crypto_generichash_state state;
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size(), 16);
    // Each part with its length first, so that no two records run together into the same bytes.
    for (std::string_view part : {kind, name, plain}) {
        const std::string length = std::to_string(part.size()) + ":";
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(length.data()), length.size());
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
    }
    unsigned char out[16];
    crypto_generichash_final(&state, out, sizeof out);
    return hex(out, sizeof out);
}

} // namespace vx::lab
