// The peers of the cipher benchmarks, each used the fastest way its library offers for the job:
// Crypto++'s CFB mode with a one-byte feedback and its CAST-128 and SHA-1, OpenSSL's CAST5 block
// function driven in an 8-bit feedback loop, its SHA-1 init/update/final and its Base64 block functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vx::bench {

// Each keeps its feedback chains running from one call to the next, as ours does.
class CryptoPPCast {
public:
    CryptoPPCast(const std::string& key, const std::string& iv);
    ~CryptoPPCast();
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
    void encryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
    void decryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class OpenSslCast {
public:
    OpenSslCast(const std::string& key, const std::string& iv);
    ~OpenSslCast();
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
    void encryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
    void decryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

void cryptoPPSha1(const void* data, std::size_t size, std::uint8_t* digest);
void openSslSha1(const void* data, std::size_t size, std::uint8_t* digest);

// Return the number of bytes written, as the OpenSSL functions do.
int openSslBase64Encode(const std::uint8_t* in, int size, char* out);
int openSslBase64Decode(const char* in, int size, std::uint8_t* out);

} // namespace vx::bench
