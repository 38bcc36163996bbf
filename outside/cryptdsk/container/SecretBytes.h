// Key material in memory that is locked against swapping and overwritten when it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx::cryptdsk {

class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes in guarded, locked memory; throws vx::Error when none can be had.
    explicit SecretBytes(std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::span<const std::uint8_t> view() const { return {m_data, m_size}; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;

    void release();
};

// Fills `bytes` from the system's cryptographic random source.
void randomBytes(std::span<std::uint8_t> bytes);
// Overwrites a buffer that held key material.
void wipe(void* data, std::size_t size);

} // namespace vx::cryptdsk
