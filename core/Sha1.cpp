// The SHA-1 object: buffering, padding and the bit count around the compression function.
#include "core/Sha1.h"

#include "core/Wipe.h"
#include "platform/Error.h"

#include <cstring>

namespace vx {
namespace {

constexpr std::array<std::uint32_t, 5> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// SHA-1 stores its words most significant byte first, so the value is swapped before its bytes are
// copied out; this relies on a little-endian CPU.
void storeBigEndian(std::uint8_t* out, std::uint32_t value)
{
    value = __builtin_bswap32(value);
    std::memcpy(out, &value, sizeof value);
}

} // namespace

TDCP_sha1::TDCP_sha1() : TDCP_hash("SHA1", 160) {}

TDCP_sha1::~TDCP_sha1()
{
    if (m_initialized)
        Wipe();
}

void TDCP_sha1::Start()
{
    // A digest that was never started, or has finished, is already wiped.
    if (m_initialized)
        Wipe();
    m_h = kInitialState;
    m_initialized = true;
}

// Clears the chaining state, buffered input and length, and makes AddData and Finish throw until
// Start is called again.
void TDCP_sha1::Wipe()
{
    wipeBytes(m_h.data(), sizeof m_h);
    wipeBytes(m_buffer.data(), m_buffer.size());
    m_lenHi = m_lenLo = 0;
    m_index = 0;
    m_initialized = false;
}

void TDCP_sha1::AddData(const void* data, std::size_t size)
{
    if (!m_initialized)
        throw Error("SHA1: Not initialized");
    const auto* in = static_cast<const std::uint8_t*>(data);
    // The two halves are joined so that a carry out of the low word reaches the high one; size
    // times 8 turns bytes into bits.
    std::uint64_t bits = (std::uint64_t{m_lenHi} << 32 | m_lenLo) + (std::uint64_t{size} << 3);
    m_lenHi = static_cast<std::uint32_t>(bits >> 32);
    m_lenLo = static_cast<std::uint32_t>(bits);

    // Tops up a partly filled block first. With 10 bytes waiting and 70 arriving, 54 complete the
    // block and 16 go on to the code below.
    if (m_index > 0) {
        std::size_t take = std::min(size, m_buffer.size() - m_index);
        std::memcpy(m_buffer.data() + m_index, in, take);
        m_index += take;
        in += take;
        size -= take;
        if (m_index < m_buffer.size())
            return;
        sha1::compress(m_h.data(), m_buffer.data(), 1);
        wipeBytes(m_buffer.data(), m_buffer.size());
        m_index = 0;
    }
    // Whole blocks are compressed straight from the caller's memory without passing through the
    // buffer.
    if (std::size_t blocks = size / 64; blocks > 0) {
        sha1::compress(m_h.data(), in, blocks);
        in += blocks * 64;
        size -= blocks * 64;
    }
    // Fewer than 64 bytes remain here and the buffer is empty, so the rest starts at offset 0.
    std::memcpy(m_buffer.data(), in, size);
    m_index = size;
}

void TDCP_sha1::Finish(void* digest)
{
    if (!m_initialized)
        throw Error("SHA1: Not initialized");
    // The buffer holds zeros from m_index on (it is wiped after every compression), so the
    // padding needs no filling.
    m_buffer[m_index++] = 0x80;
    // The length needs the last 8 bytes. After 55 bytes of data the index is 56 and one block is
    // enough; after 56 it is 57, so this block is closed and the length goes into a second, zeroed
    // one.
    if (m_index > 56) {
        sha1::compress(m_h.data(), m_buffer.data(), 1);
        wipeBytes(m_buffer.data(), m_buffer.size());
    }
    storeBigEndian(m_buffer.data() + 56, m_lenHi);
    storeBigEndian(m_buffer.data() + 60, m_lenLo);
    sha1::compress(m_h.data(), m_buffer.data(), 1);

    auto* out = static_cast<std::uint8_t*>(digest);
    for (std::size_t i = 0; i < m_h.size(); ++i)
        storeBigEndian(out + 4 * i, m_h[i]);
    // Ends the run, so another digest needs a new Start.
    Wipe();
}

} // namespace vx
