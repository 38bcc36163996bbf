// The cipher primitives side by side with their peers: CAST-128 blocks, CFB-8 both ways, SHA-1
// of key texts, Base64 both ways. Names are GROUP/Ours and GROUP/<peer>; bench/compare.py turns
// a run into ratios.
#include "bench/Peers.h"
#include "core/Base64.h"
#include "core/Cast128.h"
#include "core/Sha1.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace vx::bench {
namespace {

// Runs each cipher primitive and its peers over the same fixed pseudo-random bytes and reports
// bytes per second. The key, start vector and data are built once, before main, and only read
// after that. Each benchmark function prepares its cipher and usually its buffers, then hands one
// unit of work to throughput, which owns the timed loop. registerCipherBenchmarks is the entry
// point: it first compares sample results with the peers and ends the process on a mismatch, then
// registers the benchmarks. The size must stay a multiple of the 8-byte block and at least 3 *
// 1024, which the Base64 part takes from kData.
constexpr std::size_t kBufferBytes = 4096;

std::string randomBytes(std::size_t size, unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so each run measures the same
    // bytes.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // The cast keeps the low 8 bits of each draw: 511 becomes a byte with all bits set.
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

const std::string kKey = randomBytes(16, 1);
const std::string kIv = randomBytes(8, 2);
const std::string kData = randomBytes(kBufferBytes, 3);

const std::uint8_t* in()
{
    return reinterpret_cast<const std::uint8_t*>(kData.data());
}

template <class Work> void throughput(benchmark::State& state, std::size_t bytes, Work work)
{
    // Whatever the caller does before this loop, such as key setup, stays out of the measured
    // time.
    for (auto _ : state) {
        work();
        // Makes the compiler assume that memory is read here, so writes to an output buffer nobody
        // looks at are not dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Blocks ---------------------------------------------------------------------------------------

void blockOurs(benchmark::State& state)
{
    TDCP_cast128 cipher;
    cipher.SetKey(kKey.data(), 128, kIv.data());
    std::string out(kBufferBytes, '\0');
    throughput(state, kBufferBytes, [&] {
        // Ours is called once per block, 4096 / 8 = 512 times a pass; blockPeer hands over the
        // same 512 blocks in a single call.
        for (std::size_t i = 0; i < kBufferBytes; i += 8)
            cipher.EncryptBlock(kData.data() + i, out.data() + i);
    });
}

template <class Peer> void blockPeer(benchmark::State& state)
{
    Peer peer(kKey, kIv);
    std::string out(kBufferBytes, '\0');
    throughput(state, kBufferBytes,
               [&] { peer.encryptBlocks(in(), reinterpret_cast<std::uint8_t*>(out.data()), kBufferBytes / 8); });
}

// CFB-8 -----------------------------------------------------------------------------------------

template <bool Encrypt> void cfbOurs(benchmark::State& state)
{
    TDCP_cast128 cipher;
    cipher.SetKey(kKey.data(), 128, kIv.data());
    std::string out(kBufferBytes, '\0');
    throughput(state, kBufferBytes, [&] {
        // Encrypt is a template constant, so the choice costs nothing in the timed loop, but both
        // branches must compile.
        if (Encrypt)
            cipher.EncryptCFB8(kData.data(), out.data(), kBufferBytes);
        else
            cipher.DecryptCFB8(kData.data(), out.data(), kBufferBytes);
    });
}

template <class Peer, bool Encrypt> void cfbPeer(benchmark::State& state)
{
    Peer peer(kKey, kIv);
    std::string out(kBufferBytes, '\0');
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    throughput(state, kBufferBytes, [&] {
        if (Encrypt)
            peer.encryptCfb8(in(), dst, kBufferBytes);
        else
            peer.decryptCfb8(in(), dst, kBufferBytes);
    });
}

// SHA-1 of key texts ----------------------------------------------------------------------------

void sha1Ours(benchmark::State& state, std::size_t size)
{
    std::uint8_t digest[20];
    throughput(state, size, [&] {
        // A new hash for each text puts start and finish into the time, which weighs heavily on
        // texts this short.
        TDCP_sha1 hash;
        hash.Start();
        hash.AddData(kData.data(), size);
        hash.Finish(digest);
        benchmark::DoNotOptimize(digest);
    });
}

// The peer is a template argument, so each instance calls a function known at compile time and has
// the signature registration expects.
template <void (*Peer)(const void*, std::size_t, std::uint8_t*)>
void sha1Peer(benchmark::State& state, std::size_t size)
{
    std::uint8_t digest[20];
    throughput(state, size, [&] {
        Peer(kData.data(), size, digest);
        benchmark::DoNotOptimize(digest);
    });
}

// Base64 ---------------------------------------------------------------------------------------

const std::string kEncoded = Base64Encode(kData.substr(0, 3 * 1024));

void encodeOurs(benchmark::State& state)
{
    const std::string_view bytes(kData.data(), 3 * 1024);
    throughput(state, bytes.size(), [&] { benchmark::DoNotOptimize(Base64Encode(bytes)); });
}

void encodeOpenSsl(benchmark::State& state)
{
    throughput(state, 3 * 1024, [&] {
        // The string is created inside the timed work, so the peer pays for its result on each
        // call. One byte is spare beyond the 4096 characters, and the resize cuts to the returned
        // length.
        std::string text(4 * 1024 + 1, '\0');
        text.resize(static_cast<std::size_t>(openSslBase64Encode(in(), 3 * 1024, text.data())));
        benchmark::DoNotOptimize(text);
    });
}

void decodeOurs(benchmark::State& state)
{
    // The rate counts encoded characters read, 4096 a call, while the encoders count 3072 raw
    // bytes; compare decoders only with decoders.
    throughput(state, kEncoded.size(), [&] { benchmark::DoNotOptimize(Base64Decode(kEncoded)); });
}

void decodeOpenSsl(benchmark::State& state)
{
    throughput(state, kEncoded.size(), [&] {
        std::string bytes(3 * 1024, '\0');
        const int n = openSslBase64Decode(kEncoded.data(), static_cast<int>(kEncoded.size()),
                                          reinterpret_cast<std::uint8_t*>(bytes.data()));
        bytes.resize(static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(bytes);
    });
}

// The peers must do the same work as ours, or the comparison means nothing.
void requireSameResults()
{
    auto fail = [](const char* what) {
        std::fprintf(stderr, "peer disagrees with ours: %s\n", what);
        std::exit(1);
    };
    std::string ours(kBufferBytes, '\0'), peer(kBufferBytes, '\0');
    auto* peerOut = reinterpret_cast<std::uint8_t*>(peer.data());
    TDCP_cast128 cipher;
    cipher.SetKey(kKey.data(), 128, kIv.data());
    cipher.EncryptCFB8(kData.data(), ours.data(), kBufferBytes);
    // A fresh peer starts from kIv, as the newly keyed cipher above does; CFB-8 output depends on
    // that starting state.
    CryptoPPCast(kKey, kIv).encryptCfb8(in(), peerOut, kBufferBytes);
    if (ours != peer)
        fail("Crypto++ CFB-8");
    OpenSslCast(kKey, kIv).encryptCfb8(in(), peerOut, kBufferBytes);
    if (ours != peer)
        fail("OpenSSL CFB-8");
    // Only the first 8 bytes are rewritten here, so the comparison stops there; the rest still
    // holds CFB-8 output.
    cipher.EncryptBlock(kData.data(), ours.data());
    OpenSslCast(kKey, kIv).encryptBlocks(in(), peerOut, 1);
    if (ours.compare(0, 8, peer, 0, 8) != 0)
        fail("OpenSSL block");
    std::uint8_t a[20], b[20];
    TDCP_sha1 hash;
    hash.Start();
    hash.AddData(kData.data(), 55);
    hash.Finish(a);
    openSslSha1(kData.data(), 55, b);
    if (std::memcmp(a, b, 20) != 0)
        fail("OpenSSL SHA-1");
}

} // namespace

void registerCipherBenchmarks()
{
    // Runs whatever benchmark filter is given, because main calls this function before it parses
    // the command line.
    requireSameResults();
    benchmark::RegisterBenchmark("CAST128Block/Ours", blockOurs);
    benchmark::RegisterBenchmark("CAST128Block/CryptoPP", blockPeer<CryptoPPCast>);
    benchmark::RegisterBenchmark("CAST128Block/OpenSSL", blockPeer<OpenSslCast>);
    benchmark::RegisterBenchmark("CFB8Encrypt/Ours", cfbOurs<true>);
    benchmark::RegisterBenchmark("CFB8Encrypt/CryptoPP", cfbPeer<CryptoPPCast, true>);
    benchmark::RegisterBenchmark("CFB8Encrypt/OpenSSL", cfbPeer<OpenSslCast, true>);
    benchmark::RegisterBenchmark("CFB8Decrypt/Ours", cfbOurs<false>);
    benchmark::RegisterBenchmark("CFB8Decrypt/CryptoPP", cfbPeer<CryptoPPCast, false>);
    benchmark::RegisterBenchmark("CFB8Decrypt/OpenSSL", cfbPeer<OpenSslCast, false>);
    // 55 bytes is the longest text that fits one 64-byte SHA-1 block with its padding: 55 + 1 + 8
    // = 64. At 64 bytes a second block is needed.
    for (std::size_t size : {14, 20, 32, 55, 64}) {
        const std::string group = "SHA1_" + std::to_string(size) + "B";
        // The library copies the name and the size, so the temporary string and the loop variable
        // may go away before the run.
        benchmark::RegisterBenchmark((group + "/Ours").c_str(), sha1Ours, size);
        benchmark::RegisterBenchmark((group + "/CryptoPP").c_str(), sha1Peer<cryptoPPSha1>, size);
        benchmark::RegisterBenchmark((group + "/OpenSSL").c_str(), sha1Peer<openSslSha1>, size);
    }
    benchmark::RegisterBenchmark("Base64Encode/Ours", encodeOurs);
    benchmark::RegisterBenchmark("Base64Encode/OpenSSL", encodeOpenSsl);
    benchmark::RegisterBenchmark("Base64Decode/Ours", decodeOurs);
    benchmark::RegisterBenchmark("Base64Decode/OpenSSL", decodeOpenSsl);
}

} // namespace vx::bench
