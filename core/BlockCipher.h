// TDCP_blockcipher: the base of the block ciphers. Every operation but SetKey, SetKeyFromText,
// Wipe and RestartChain throws vx::Error when no key is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

class TDCP_blockcipher {
public:
    virtual ~TDCP_blockcipher() = default;
    TDCP_blockcipher(const TDCP_blockcipher&) = delete;
    TDCP_blockcipher& operator=(const TDCP_blockcipher&) = delete;

    std::string_view Algorithm() const { return m_algorithm; }
    int BlockSize() const { return m_blockSize; }   // bits
    int MaxKeySize() const { return m_maxKeySize; } // bits
    bool Initialized() const { return m_initialized; }

    // Sets the key of `sizeBits` bits from `key` and the initial vector from `iv` (BlockSize / 8
    // bytes) or, without one, from the key. Throws vx::Error for a size the cipher does not take.
    virtual void SetKey(const void* key, int sizeBits, const void* iv = nullptr) = 0;
    // Overwrites the key schedule, the initial vector and the chain; the object is then not keyed.
    virtual void Wipe() = 0;
    // Copies the initial vector into the chain.
    virtual void RestartChain() = 0;

    // One block each; the chain is neither read nor changed.
    virtual void EncryptBlock(const void* in, void* out) = 0;
    virtual void DecryptBlock(const void* in, void* out) = 0;
    // Cipher block chaining from the chain; a trailing part block is XORed with the encrypted chain.
    virtual void EncryptCBC(const void* in, void* out, std::size_t size) = 0;
    virtual void DecryptCBC(const void* in, void* out, std::size_t size) = 0;
    // 8-bit cipher feedback from the chain, which runs on into the next call. `in` may equal `out`.
    virtual void EncryptCFB8(const void* in, void* out, std::size_t size) = 0;
    virtual void DecryptCFB8(const void* in, void* out, std::size_t size) = 0;

    // Keys the cipher with the first min(MaxKeySize, 160) bits of SHA-1 of the text's bytes and
    // no initial vector. Throws vx::Error as SetKey does.
    void SetKeyFromText(std::string_view keyText);

protected:
    TDCP_blockcipher(std::string_view algorithm, int blockSize, int maxKeySize)
        : m_algorithm(algorithm), m_blockSize(blockSize), m_maxKeySize(maxKeySize)
    {
    }

    bool m_initialized = false;

private:
    std::string_view m_algorithm; // a literal of the derived class
    int m_blockSize;
    int m_maxKeySize;
};

} // namespace vx
