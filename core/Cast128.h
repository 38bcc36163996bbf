// TDCP_cast128: CAST-128 (RFC 2144) with CBC and 8-bit cipher feedback. The chain and the initial
// vector are kept as 64-bit words whose most significant byte is the first byte of the block.
#pragma once

#include "core/BlockCipher.h"

#include <array>
#include <cstdint>

namespace vx {

class TDCP_cast128 : public TDCP_blockcipher {
public:
    TDCP_cast128();
    ~TDCP_cast128() override;

    // Throws vx::Error "Cast128: Invalid key size - N" unless 1 <= N <= 128 and N is a multiple of 8.
    void SetKey(const void* key, int sizeBits, const void* iv = nullptr) override;
    void Wipe() override;
    void RestartChain() override;

    // Each throws vx::Error "Cast128: Not initialized" when no key is set.
    void EncryptBlock(const void* in, void* out) override;
    void DecryptBlock(const void* in, void* out) override;
    void EncryptCBC(const void* in, void* out, std::size_t size) override;
    void DecryptCBC(const void* in, void* out, std::size_t size) override;
    void EncryptCFB8(const void* in, void* out, std::size_t size) override;
    void DecryptCFB8(const void* in, void* out, std::size_t size) override;

    // 16 for keys longer than 80 bits, else 12; 0 when not keyed.
    int Rounds() const { return m_initialized ? m_key.rounds : 0; }

    struct KeySchedule {
        std::array<std::uint32_t, 16> km;   // masking subkeys
        std::array<std::uint32_t, 16> kr;   // rotation subkeys, 0 to 31
        std::array<std::uint32_t, 16> kr16; // (kr + 16) mod 32, for the lookup of byte 2
        int rounds;
    };

private:
    KeySchedule m_key{};
    std::uint64_t m_iv = 0;
    std::uint64_t m_chain = 0;

    void requireKey() const;
};

} // namespace vx
