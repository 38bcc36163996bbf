// Base64 by table: encoding looks up two characters per 12 bits, decoding ORs four pre-shifted
// 6-bit values into one 24-bit group.
#include "core/Base64.h"

#include "platform/Error.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vx {
namespace {

// Converts between bytes and Base64 text with tables computed at compile time. Encoding reads 24
// bits at a time and writes two character pairs from kPairs; decoding combines four kShifted
// entries into 24 bits and writes three bytes. Both treat the final group separately, since only
// there can padding occur. Base64Decode is Base64DecodeAppend on an empty string.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both characters of every 12-bit value, first character in the low byte.
constexpr std::array<std::uint16_t, 4096> makePairTable()
{
    std::array<std::uint16_t, 4096> table{};
    // Value 1 is "AB": 'A' (0x41) in the low byte and 'B' (0x42) in the high byte, stored as
    // 0x4241.
    for (int i = 0; i < 4096; ++i)
        table[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]) |
                                              static_cast<unsigned char>(kAlphabet[i & 63]) << 8);
    return table;
}

constexpr std::array<std::uint8_t, 256> makeValueTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table)
        value = 63;
    // Stops before '/', which already has its value 63 from the fill, as has every character
    // outside the alphabet, '=' included.
    for (int i = 0; i < 63; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

// The value of a character shifted to its place in a group of four: 18, 12, 6 or 0 bits.
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeShiftedTables()
{
    constexpr auto values = makeValueTable();
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            tables[place][c] = std::uint32_t{values[c]} << (18 - 6 * place);
    return tables;
}

constexpr auto kPairs = makePairTable();
constexpr auto kShifted = makeShiftedTables();

// The four values occupy separate 6-bit ranges, so OR joins them without carries.
std::uint32_t group(const unsigned char* in)
{
    return kShifted[0][in[0]] | kShifted[1][in[1]] | kShifted[2][in[2]] | kShifted[3][in[3]];
}

// `twelveBits` must be below 4096, the size of the table.
void putPair(char* out, std::uint32_t twelveBits)
{
    const std::uint16_t pair = kPairs[twelveBits];
    out[0] = static_cast<char>(pair & 0xFF);
    out[1] = static_cast<char>(pair >> 8);
}

} // namespace

static_assert(std::endian::native == std::endian::little, "Base64Encode stores characters as whole words");

std::string Base64Encode(std::string_view bytes)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() % 3;
    // Filled with '=' in advance, so the padding is in place and the tail code writes only real
    // characters: 4 bytes give 8 characters, the last two of them '='.
    std::string text((whole + (rest ? 1 : 0)) * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    // Two groups per step from one 8-byte load, while 8 bytes remain to be read.
    for (; i + 3 < whole; i += 2, in += 6, out += 8) {
        std::uint64_t w;
        std::memcpy(&w, in, sizeof w);
        // After the swap the first input byte is the highest, so the top 24 bits are the first
        // group and the next 24 the second; the low 16 bits are read again in the next step.
        w = __builtin_bswap64(w);
        const auto a = static_cast<std::uint32_t>(w >> 40);
        const auto b = static_cast<std::uint32_t>(w >> 16) & 0xFFFFFF;
        const std::uint64_t eight = kPairs[a >> 12] | std::uint64_t{kPairs[a & 0xFFF]} << 16 |
                                    std::uint64_t{kPairs[b >> 12]} << 32 | std::uint64_t{kPairs[b & 0xFFF]} << 48;
        std::memcpy(out, &eight, sizeof eight); // the characters in memory order on a little-endian CPU
    }
    for (; i < whole; ++i, in += 3, out += 4) {
        // "Man" is 0x4D616E, whose halves 0x4D6 and 0x16E give "TW" and "Fu".
        const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        const std::uint32_t four = kPairs[v >> 12] | std::uint32_t{kPairs[v & 0xFFF]} << 16;
        std::memcpy(out, &four, sizeof four);
    }
    if (rest == 1) {
        // Eight bits are widened to twelve with zeros: "M" is 0x4D, becomes 0x4D0 and gives
        // "TQ==".
        putPair(out, std::uint32_t{in[0]} << 4);
    } else if (rest == 2) {
        // Sixteen bits are widened to eighteen, enough for three characters: "Ma" gives "TWE=".
        const std::uint32_t v = std::uint32_t{in[0]} << 10 | std::uint32_t{in[1]} << 2;
        putPair(out, v >> 6);
        out[2] = kAlphabet[v & 63];
    }
    return text;
}

void Base64DecodeAppend(std::string_view text, std::string& bytes)
{
    if (text.size() % 4 != 0)
        throw Error("Base64: Incorrect string format");
    // Without this return, groups - 1 would wrap around below.
    if (text.empty())
        return;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    const unsigned char* last = in + 4 * (groups - 1);
    // A '=' in third place alone decides for one byte, whatever the fourth character is.
    const std::size_t lastBytes = last[2] == '=' ? 1 : last[3] == '=' ? 2 : 3;

    const std::size_t start = bytes.size();
    // May move the buffer, so `out` is taken afterwards and `text` must not be a view into
    // `bytes`.
    bytes.resize(start + 3 * (groups - 1) + lastBytes);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data() + start);
    for (std::size_t i = 0; i + 1 < groups; ++i, in += 4, out += 3) {
        const std::uint32_t v = group(in);
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v);
    }
    // Padding decodes as 63, but those bits land in bytes that are not written: "TQ==" yields just
    // 0x4D.
    const std::uint32_t v = group(last);
    for (std::size_t j = 0; j < lastBytes; ++j)
        out[j] = static_cast<unsigned char>(v >> (16 - 8 * j));
}

std::string Base64Decode(std::string_view text)
{
    std::string bytes;
    Base64DecodeAppend(text, bytes);
    return bytes;
}

} // namespace vx
