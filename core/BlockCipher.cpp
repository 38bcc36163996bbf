// Making a cipher key from a key text.
#include "core/BlockCipher.h"

#include "core/Sha1.h"
#include "core/Wipe.h"

#include <algorithm>
#include <array>

namespace vx {

// Hashes the text with SHA-1 and keys the cipher through the derived class's SetKey, using at most
// MaxKeySize bits of the digest; the local wiper overwrites the digest even when SetKey throws.
void TDCP_blockcipher::SetKeyFromText(std::string_view keyText)
{
    std::array<std::uint8_t, TDCP_sha1::kDigestBytes> digest;
    struct DigestWiper {
        std::array<std::uint8_t, TDCP_sha1::kDigestBytes>& digest;
        ~DigestWiper() { wipeBytes(digest.data(), digest.size(), 0xFF); }
    } wiper{digest};

    TDCP_sha1 hash;
    hash.Start();
    hash.AddData(keyText.data(), keyText.size());
    hash.Finish(digest.data());
    SetKey(digest.data(), std::min(MaxKeySize(), hash.HashSize()));
}

} // namespace vx
