// Locked, wiped key memory and random bytes, both from libsodium.
#include "outside/cryptdsk/container/SecretBytes.h"

#include "platform/Error.h"

#include <sodium.h>

#include <utility>

namespace vx::cryptdsk {
namespace {

// Keeps key bytes in libsodium's guarded heap and draws random bytes. The sized constructor and
// randomBytes() set the library up first, once per process. A buffer has one owner: a move empties
// the source, so release() frees it once.
void initialiseSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error("libsodium cannot be initialised");
}

} // namespace

SecretBytes::SecretBytes(std::size_t size)
{
    initialiseSodium();
    // A size of 0 still asks for one byte, while size() reports 0.
    m_data = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (!m_data)
        throw Error("no locked memory for key material");
    // sodium_malloc fills new memory with a pattern, not zeros.
    sodium_memzero(m_data, size);
    m_size = size;
}

SecretBytes::~SecretBytes()
{
    release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    // Moving onto itself would otherwise free the buffer it is meant to keep.
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretBytes::release()
{
    // sodium_free overwrites the memory before it gives it back.
    if (m_data)
        sodium_free(m_data);
    m_data = nullptr;
    m_size = 0;
}

void randomBytes(std::span<std::uint8_t> bytes)
{
    initialiseSodium();
    randombytes_buf(bytes.data(), bytes.size());
}

void wipe(void* data, std::size_t size)
{
    sodium_memzero(data, size);
}

} // namespace vx::cryptdsk
