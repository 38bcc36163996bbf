// The text cipher and VXPWD.DB written with an independent cipher library (Crypto++), for
// checking ours against it. Test code only.
#pragma once

#include <string>
#include <vector>

namespace vx::test {

// CAST-128 in CFB-8 (feedback size 1 byte) over `bytes`, from `iv`.
std::string independentCfb8(const std::string& key, const std::string& iv, const std::string& bytes, bool encrypt);

// One CAST-128 block under a key of 5 to 16 bytes.
std::string independentBlock(const std::string& key, const std::string& block);

std::string independentSha1(const std::string& bytes);
std::string independentBase64(const std::string& bytes);

// The lines enciphered as one CFB-8 stream under the key made from `keyText` (SHA-1, first 16
// bytes; the vector is the encrypted all-ones block), each in Base64.
std::vector<std::string> independentEncryptLines(const std::string& keyText, const std::vector<std::string>& lines);

// One text deciphered as the text cipher's reader must: Base64 decoded, then CAST-128 CFB-8 from
// a fresh chain under the key made from `keyText`. Well-formed Base64 only.
std::string independentDecryptText(const std::string& keyText, const std::string& base64);

// A whole VXPWD.DB: the enciphered lines, each followed by CR LF.
std::string independentUserFile(const std::string& keyText, const std::vector<std::string>& plainLines);

} // namespace vx::test
