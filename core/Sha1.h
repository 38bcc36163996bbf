// TDCP_sha1: SHA-1 (FIPS 180-1). Used to make cipher keys from key texts.
#pragma once

#include "core/Hash.h"

#include <array>
#include <cstdint>

namespace vx {

class TDCP_sha1 : public TDCP_hash {
public:
    static constexpr int kDigestBytes = 20;

    TDCP_sha1();
    ~TDCP_sha1() override;

    void Start() override;
    void Wipe() override;
    // Throws vx::Error "SHA1: Not initialized" when not started.
    void AddData(const void* data, std::size_t size) override;
    // Throws vx::Error "SHA1: Not initialized" when not started.
    void Finish(void* digest) override;

private:
    bool m_initialized = false;
    std::array<std::uint32_t, 5> m_h{};
    std::uint32_t m_lenHi = 0; // bits hashed so far, modulo 2^64
    std::uint32_t m_lenLo = 0;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_index = 0;
};

namespace sha1 {

enum class Engine { Portable, CpuInstructions };

// True when the CPU has the SHA instructions that Engine::CpuInstructions needs.
bool cpuHasShaEngine();

// Compresses `blocks` 64-byte blocks into `state` with the CPU's SHA instructions when it has
// them, else with the portable code.
void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks);
// The same with a chosen engine (Engine::CpuInstructions only where cpuHasShaEngine()).
void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks, Engine engine);

} // namespace sha1

} // namespace vx
