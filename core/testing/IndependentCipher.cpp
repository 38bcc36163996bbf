// The independent side of the cross-checks, on Crypto++.
#include "core/testing/IndependentCipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/cast.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

namespace vx::test {
namespace {

const CryptoPP::byte* bytesOf(const std::string& s)
{
    return reinterpret_cast<const CryptoPP::byte*>(s.data());
}

} // namespace

std::string independentCfb8(const std::string& key, const std::string& iv, const std::string& bytes, bool encrypt)
{
    std::string out(bytes.size(), '\0');
    auto* dst = reinterpret_cast<CryptoPP::byte*>(out.data());
    if (encrypt) {
        CryptoPP::CFB_Mode<CryptoPP::CAST128>::Encryption cfb(bytesOf(key), key.size(), bytesOf(iv), 1);
        cfb.ProcessData(dst, bytesOf(bytes), bytes.size());
    } else {
        CryptoPP::CFB_Mode<CryptoPP::CAST128>::Decryption cfb(bytesOf(key), key.size(), bytesOf(iv), 1);
        cfb.ProcessData(dst, bytesOf(bytes), bytes.size());
    }
    return out;
}

std::string independentBlock(const std::string& key, const std::string& block)
{
    CryptoPP::CAST128::Encryption cast(bytesOf(key), key.size());
    std::string out(8, '\0');
    cast.ProcessBlock(bytesOf(block), reinterpret_cast<CryptoPP::byte*>(out.data()));
    return out;
}

std::string independentSha1(const std::string& bytes)
{
    std::string digest(CryptoPP::SHA1::DIGESTSIZE, '\0');
    CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()), bytesOf(bytes), bytes.size());
    return digest;
}

std::string independentBase64(const std::string& bytes)
{
    std::string text;
    CryptoPP::StringSource source(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

std::vector<std::string> independentEncryptLines(const std::string& keyText, const std::vector<std::string>& lines)
{
    const std::string key = independentSha1(keyText).substr(0, 16);
    const std::string iv = independentBlock(key, std::string(8, '\xFF'));
    CryptoPP::CFB_Mode<CryptoPP::CAST128>::Encryption cfb(bytesOf(key), key.size(), bytesOf(iv), 1);
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string sealed(line.size(), '\0');
        cfb.ProcessData(reinterpret_cast<CryptoPP::byte*>(sealed.data()), bytesOf(line), line.size());
        out.push_back(independentBase64(sealed));
    }
    return out;
}

std::string independentDecryptText(const std::string& keyText, const std::string& base64)
{
    std::string sealed;
    CryptoPP::StringSource source(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(sealed)));
    const std::string key = independentSha1(keyText).substr(0, 16);
    return independentCfb8(key, independentBlock(key, std::string(8, '\xFF')), sealed, false);
}

std::string independentUserFile(const std::string& keyText, const std::vector<std::string>& plainLines)
{
    std::string file;
    for (const std::string& line : independentEncryptLines(keyText, plainLines))
        file += line + "\r\n";
    return file;
}

} // namespace vx::test
