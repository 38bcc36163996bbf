// The CAST-128 key schedule: 32 subkeys from a 128-bit key through the S-boxes S5 to S8.
#include "core/Cast128Detail.h"

#include "core/Wipe.h"

namespace vx::cast128 {
namespace {

// The key schedule works on two 16-byte values, x and z, held as four big-endian words each.
using Words = std::array<std::uint32_t, 4>;

// Turns a 16-byte key into subkeys by passing it back and forth between two working values, x and
// z. x starts as the key; zFromX rewrites the whole of z from x, xFromZ the whole of x from z, and
// four subkeys are drawn after each pass. State carries over from call to call, so expandKey gets
// all 32 subkeys by running sixteenSubkeys twice on one object, and the order of the passes must
// stay as it is.
class Schedule {
public:
    explicit Schedule(const std::array<std::uint8_t, 16>& key)
    {
        // Packs the bytes most significant first, as byteOf expects: key[0] lands in the top eight
        // bits of m_x[0], key[15] in the lowest of m_x[3].
        for (int i = 0; i < 4; ++i)
            m_x[i] = std::uint32_t{key[4 * i]} << 24 | std::uint32_t{key[4 * i + 1]} << 16 |
                     std::uint32_t{key[4 * i + 2]} << 8 | key[4 * i + 3];
    }
    ~Schedule()
    {
        // x begins as the key itself and z is derived from it, so both are cleared when the object
        // goes.
        wipeBytes(m_x.data(), sizeof m_x);
        wipeBytes(m_z.data(), sizeof m_z);
    }
    // Without copies, the working values stay in the one object whose destructor clears them.
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;

    // Sixteen subkeys from the current x; x ends where the next sixteen start.
    void sixteenSubkeys(std::uint32_t* k)
    {
        zFromX();
        // Across a group of four, the first four lookups use each of the 16 bytes once; the fifth
        // lookup takes S5, S6, S7 and S8 in turn.
        k[0] = s5(z(0x8)) ^ s6(z(0x9)) ^ s7(z(0x7)) ^ s8(z(0x6)) ^ s5(z(0x2));
        k[1] = s5(z(0xA)) ^ s6(z(0xB)) ^ s7(z(0x5)) ^ s8(z(0x4)) ^ s6(z(0x6));
        k[2] = s5(z(0xC)) ^ s6(z(0xD)) ^ s7(z(0x3)) ^ s8(z(0x2)) ^ s7(z(0x9));
        k[3] = s5(z(0xE)) ^ s6(z(0xF)) ^ s7(z(0x1)) ^ s8(z(0x0)) ^ s8(z(0xC));
        xFromZ();
        k[4] = s5(x(0x3)) ^ s6(x(0x2)) ^ s7(x(0xC)) ^ s8(x(0xD)) ^ s5(x(0x8));
        k[5] = s5(x(0x1)) ^ s6(x(0x0)) ^ s7(x(0xE)) ^ s8(x(0xF)) ^ s6(x(0xD));
        k[6] = s5(x(0x7)) ^ s6(x(0x6)) ^ s7(x(0x8)) ^ s8(x(0x9)) ^ s7(x(0x3));
        k[7] = s5(x(0x5)) ^ s6(x(0x4)) ^ s7(x(0xA)) ^ s8(x(0xB)) ^ s8(x(0x7));
        zFromX();
        // The byte order of k[4] to k[7] again, now on z, with the lowest bit of the fifth index
        // flipped: k[4] ends with byte 8, k[8] with byte 9. k[12] to k[15] repeat k[0] to k[3] in
        // the same way.
        k[8] = s5(z(0x3)) ^ s6(z(0x2)) ^ s7(z(0xC)) ^ s8(z(0xD)) ^ s5(z(0x9));
        k[9] = s5(z(0x1)) ^ s6(z(0x0)) ^ s7(z(0xE)) ^ s8(z(0xF)) ^ s6(z(0xC));
        k[10] = s5(z(0x7)) ^ s6(z(0x6)) ^ s7(z(0x8)) ^ s8(z(0x9)) ^ s7(z(0x2));
        k[11] = s5(z(0x5)) ^ s6(z(0x4)) ^ s7(z(0xA)) ^ s8(z(0xB)) ^ s8(z(0x6));
        xFromZ();
        k[12] = s5(x(0x8)) ^ s6(x(0x9)) ^ s7(x(0x7)) ^ s8(x(0x6)) ^ s5(x(0x3));
        k[13] = s5(x(0xA)) ^ s6(x(0xB)) ^ s7(x(0x5)) ^ s8(x(0x4)) ^ s6(x(0x7));
        k[14] = s5(x(0xC)) ^ s6(x(0xD)) ^ s7(x(0x3)) ^ s8(x(0x2)) ^ s7(x(0x8));
        k[15] = s5(x(0xE)) ^ s6(x(0xF)) ^ s7(x(0x1)) ^ s8(x(0x0)) ^ s8(x(0xD));
    }

private:
    Words m_x{};
    Words m_z{};

    static std::uint8_t byteOf(const Words& w, int i)
    {
        // Byte 0 is the most significant of word 0; i = 6 gives word 1 shifted right by 8, its
        // third byte.
        return static_cast<std::uint8_t>(w[i / 4] >> (24 - 8 * (i % 4)));
    }
    std::uint8_t x(int i) const { return byteOf(m_x, i); }
    std::uint8_t z(int i) const { return byteOf(m_z, i); }
    static std::uint32_t s5(std::uint8_t i) { return kSBoxes[4][i]; }
    static std::uint32_t s6(std::uint8_t i) { return kSBoxes[5][i]; }
    static std::uint32_t s7(std::uint8_t i) { return kSBoxes[6][i]; }
    static std::uint32_t s8(std::uint8_t i) { return kSBoxes[7][i]; }

    // Each word is finished before the next one reads its bytes.
    void zFromX()
    {
        // Reads x alone, so what z held before has no influence.
        m_z[0] = m_x[0] ^ s5(x(0xD)) ^ s6(x(0xF)) ^ s7(x(0xC)) ^ s8(x(0xE)) ^ s7(x(0x8));
        m_z[1] = m_x[2] ^ s5(z(0x0)) ^ s6(z(0x2)) ^ s7(z(0x1)) ^ s8(z(0x3)) ^ s8(x(0xA));
        m_z[2] = m_x[3] ^ s5(z(0x7)) ^ s6(z(0x6)) ^ s7(z(0x5)) ^ s8(z(0x4)) ^ s5(x(0x9));
        m_z[3] = m_x[1] ^ s5(z(0xA)) ^ s6(z(0x9)) ^ s7(z(0xB)) ^ s8(z(0x8)) ^ s6(x(0xB));
    }
    void xFromZ()
    {
        m_x[0] = m_z[2] ^ s5(z(0x5)) ^ s6(z(0x7)) ^ s7(z(0x4)) ^ s8(z(0x6)) ^ s7(z(0x0));
        // From here on x() yields new bytes: this line reads bytes 0 to 3, which the line above
        // has just written, so the four assignments can't be reordered.
        m_x[1] = m_z[0] ^ s5(x(0x0)) ^ s6(x(0x2)) ^ s7(x(0x1)) ^ s8(x(0x3)) ^ s8(z(0x2));
        m_x[2] = m_z[1] ^ s5(x(0x7)) ^ s6(x(0x6)) ^ s7(x(0x5)) ^ s8(x(0x4)) ^ s5(z(0x1));
        m_x[3] = m_z[3] ^ s5(x(0xA)) ^ s6(x(0x9)) ^ s7(x(0xB)) ^ s8(x(0x8)) ^ s6(z(0x3));
    }
};

} // namespace

std::array<std::uint32_t, 32> expandKey(const std::array<std::uint8_t, 16>& key)
{
    std::array<std::uint32_t, 32> k{};
    Schedule schedule(key);
    schedule.sixteenSubkeys(k.data());
    // Goes on from the x that the first call left. SetKey takes the first sixteen as masking
    // subkeys and these as rotations.
    schedule.sixteenSubkeys(k.data() + 16);
    return k;
}

} // namespace vx::cast128
