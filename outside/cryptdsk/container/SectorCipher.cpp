// Sector chaining over OpenSSL's EVP ciphers. Blowfish and DES live in OpenSSL's legacy provider
// (DES-EDE3 also in the default one), so the ciphers are fetched from a library context of our
// own that loads both providers; the rest of the process keeps OpenSSL's defaults.
#include "outside/cryptdsk/container/SectorCipher.h"

#include "platform/Error.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstring>

namespace vx::cryptdsk {

// Enciphers and deciphers whole sectors in place, giving each an IV made from its number so that a
// sector can be handled without its neighbours. The ciphers are fetched once per process and
// shared; a SectorCipher copies its key, derives an ESSIV key for the CBC choices and keeps a pool
// of keyed contexts. crypt() takes a set from the pool, or keys a new one, runs the sectors
// through it and gives it back. Contexts hold changing state, so a set belongs to one call at a
// time.
struct SectorCipher::Algorithms {
    OSSL_LIB_CTX* library = nullptr;
    EVP_CIPHER* tripleDesCbc = nullptr;
    EVP_CIPHER* tripleDesEcb = nullptr;
    EVP_CIPHER* blowfishCbc = nullptr;
    EVP_CIPHER* blowfishEcb = nullptr;
    EVP_CIPHER* aesXts = nullptr;

    Algorithms()
    {
        library = OSSL_LIB_CTX_new();
        if (!library || !OSSL_PROVIDER_load(library, "default") || !OSSL_PROVIDER_load(library, "legacy"))
            throw Error("OpenSSL's default and legacy providers cannot be loaded");
        // A cipher that cannot be fetched stays null here and is refused by the SectorCipher
        // constructor, so it stops only the disks that use it.
        tripleDesCbc = EVP_CIPHER_fetch(library, "DES-EDE3-CBC", nullptr);
        tripleDesEcb = EVP_CIPHER_fetch(library, "DES-EDE3-ECB", nullptr);
        blowfishCbc = EVP_CIPHER_fetch(library, "BF-CBC", nullptr);
        blowfishEcb = EVP_CIPHER_fetch(library, "BF-ECB", nullptr);
        aesXts = EVP_CIPHER_fetch(library, "AES-256-XTS", nullptr);
    }

    static const Algorithms& instance()
    {
        static const Algorithms algorithms;
        return algorithms;
    }
};

namespace {

struct Choice {
    EVP_CIPHER* data;
    EVP_CIPHER* essiv; // null for XTS
    std::size_t keySize;
    std::size_t blockSize;
};

// The table is taken as auto because SectorCipher::Algorithms is private and a free function
// cannot name it.
Choice choiceOf(DiskAlgorithm algorithm, const auto& algorithms)
{
    switch (algorithm) {
    case DiskAlgorithm::TripleDes:
        return {algorithms.tripleDesCbc, algorithms.tripleDesEcb, 24, 8};
    case DiskAlgorithm::Blowfish:
        return {algorithms.blowfishCbc, algorithms.blowfishEcb, 32, 8};
    case DiskAlgorithm::Quillon:
        break;
    }
    return {algorithms.aesXts, nullptr, 64, 16};
}

void check(int result, const char* what)
{
    if (result != 1)
        throw Error(std::string("OpenSSL: ") + what + " failed");
}

} // namespace

// Leaves `algorithm` unchanged when the index is above 2.
bool algorithmFromIndex(unsigned index, DiskAlgorithm& algorithm)
{
    if (index > 2)
        return false;
    algorithm = static_cast<DiskAlgorithm>(index);
    return true;
}

std::string_view algorithmName(DiskAlgorithm algorithm)
{
    switch (algorithm) {
    case DiskAlgorithm::TripleDes:
        return "3DES";
    case DiskAlgorithm::Quillon:
        return "Quillon";
    case DiskAlgorithm::Blowfish:
        return "Blowfish";
    }
    return "?";
}

// A keyed data context and, for the CBC choices, a keyed ESSIV context.
struct SectorCipher::Contexts {
    EVP_CIPHER_CTX* encrypting = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decrypting = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* essiv = EVP_CIPHER_CTX_new();
    ~Contexts()
    {
        // EVP_CIPHER_CTX_free cleans the key schedule before it frees the context.
        EVP_CIPHER_CTX_free(encrypting);
        EVP_CIPHER_CTX_free(decrypting);
        EVP_CIPHER_CTX_free(essiv);
    }
};

SectorCipher::SectorCipher(DiskAlgorithm algorithm, std::span<const std::uint8_t> dataKey, std::size_t sectorSize)
    : m_algorithm(algorithm), m_sectorSize(sectorSize), m_algorithms(Algorithms::instance())
{
    Choice choice = choiceOf(algorithm, m_algorithms);
    // A missing ECB cipher must stop the CBC choices here: to the later code a null essiv means
    // XTS, and the bare sector number would become the IV.
    if (!choice.data || (algorithm != DiskAlgorithm::Quillon && !choice.essiv))
        throw Error("OpenSSL does not offer " + std::string(algorithmName(algorithm)));
    // Multiples of 16 suit both block sizes, 8 and 16.
    if (dataKey.size() < choice.keySize || sectorSize == 0 || sectorSize % 16 != 0)
        throw Error("a sector cipher needs a whole key and a sector size in blocks");
    m_key = SecretBytes(choice.keySize);
    std::memcpy(m_key.data(), dataKey.data(), choice.keySize);
    if (choice.essiv) {
        // The hash covers only the key bytes the cipher uses, 24 for 3DES, not the whole data key.
        m_essivKey = SecretBytes(32);
        unsigned int length = 0;
        check(EVP_Digest(m_key.data(), m_key.size(), m_essivKey.data(), &length, EVP_sha256(), nullptr), "SHA-256");
    }
    giveBack(takeContexts()); // keys one set now, so that a refused key shows here
}

SectorCipher::~SectorCipher() = default;

// Only the pool access is under the lock; a new set is keyed outside it, so callers do not wait
// for each other's key set-up.
std::unique_ptr<SectorCipher::Contexts> SectorCipher::takeContexts() const
{
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_pool.empty()) {
            auto contexts = std::move(m_pool.back());
            m_pool.pop_back();
            return contexts;
        }
    }
    Choice choice = choiceOf(m_algorithm, m_algorithms);
    auto contexts = std::make_unique<Contexts>();
    if (!contexts->encrypting || !contexts->decrypting || !contexts->essiv)
        throw Error("OpenSSL: no cipher context");
    for (auto [context, encrypting] : {std::pair{contexts->encrypting, 1}, std::pair{contexts->decrypting, 0}}) {
        // The cipher comes first, then the key length, then the key: Blowfish defaults to 16 bytes
        // and would not take all 32 otherwise.
        check(EVP_CipherInit_ex2(context, choice.data, nullptr, nullptr, encrypting, nullptr), "cipher set-up");
        check(EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(choice.keySize)), "key length");
        check(EVP_CipherInit_ex2(context, nullptr, m_key.data(), nullptr, encrypting, nullptr), "keying");
        // With padding on, encryption would add a block and decryption would hold the last one
        // back.
        EVP_CIPHER_CTX_set_padding(context, 0);
    }
    if (choice.essiv) {
        // Set to encrypt for both directions, since reading a sector needs the very IV it was
        // written with. ECB carries nothing over from one sector to the next.
        check(EVP_CipherInit_ex2(contexts->essiv, choice.essiv, nullptr, nullptr, 1, nullptr), "ESSIV set-up");
        // ESSIV keys the block cipher with the hash; 3DES takes its first 24 bytes.
        int essivKeySize = std::min<int>(32, static_cast<int>(choice.keySize));
        check(EVP_CIPHER_CTX_set_key_length(contexts->essiv, essivKeySize), "ESSIV key length");
        check(EVP_CipherInit_ex2(contexts->essiv, nullptr, m_essivKey.data(), nullptr, 1, nullptr), "ESSIV keying");
        EVP_CIPHER_CTX_set_padding(contexts->essiv, 0);
    }
    return contexts;
}

void SectorCipher::giveBack(std::unique_ptr<Contexts> contexts) const
{
    std::lock_guard lock(m_poolMutex);
    m_pool.push_back(std::move(contexts));
}

void SectorCipher::encrypt(std::uint64_t first, std::span<std::uint8_t> data) const
{
    crypt(first, data, true);
}

void SectorCipher::decrypt(std::uint64_t first, std::span<std::uint8_t> data) const
{
    crypt(first, data, false);
}

// An OpenSSL error part way throws with the earlier sectors already changed in place, and the
// context set is destroyed instead of going back to the pool.
void SectorCipher::crypt(std::uint64_t first, std::span<std::uint8_t> data, bool encrypting) const
{
    if (data.size() % m_sectorSize != 0)
        throw Error("sector cipher: a part of a sector");
    Choice choice = choiceOf(m_algorithm, m_algorithms);
    std::unique_ptr<Contexts> contexts = takeContexts();
    EVP_CIPHER_CTX* context = encrypting ? contexts->encrypting : contexts->decrypting;
    std::array<std::uint8_t, 16> iv{};
    for (std::size_t offset = 0; offset < data.size(); offset += m_sectorSize) {
        // With `first` 10 and 4096-byte sectors, offset 8192 is sector 12.
        std::uint64_t sector = first + offset / m_sectorSize;
        iv.fill(0);
        // Sector 258 gives the bytes 2, 1 and then zeros. The number fills the first half of the
        // array, which is the whole IV of an 8-byte block cipher.
        for (int i = 0; i < 8; ++i)
            iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sector >> (8 * i));
        int length = 0;
        if (choice.essiv)
            check(EVP_EncryptUpdate(contexts->essiv, iv.data(), &length, iv.data(), static_cast<int>(choice.blockSize)),
                  "ESSIV");
        // The null cipher and key keep the key already set; only the IV changes, which restarts
        // the chain for this sector.
        check(EVP_CipherInit_ex2(context, nullptr, nullptr, iv.data(), encrypting ? 1 : 0, nullptr), "sector IV");
        std::uint8_t* sectorData = data.data() + offset;
        check(EVP_CipherUpdate(context, sectorData, &length, sectorData, static_cast<int>(m_sectorSize)), "sector");
    }
    giveBack(std::move(contexts));
}

} // namespace vx::cryptdsk
