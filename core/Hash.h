// TDCP_hash: the base of the hash objects.
#pragma once

#include <cstddef>
#include <string_view>

namespace vx {

class TDCP_hash {
public:
    virtual ~TDCP_hash() = default;
    TDCP_hash(const TDCP_hash&) = delete;
    TDCP_hash& operator=(const TDCP_hash&) = delete;

    std::string_view Algorithm() const { return m_algorithm; }
    int HashSize() const { return m_hashSize; } // bits

    // Wipes, then starts a new digest.
    virtual void Start() = 0;
    // Overwrites the state; AddData and Finish then throw until the next Start.
    virtual void Wipe() = 0;
    // Both throw vx::Error when the object was not started.
    virtual void AddData(const void* data, std::size_t size) = 0;
    // Writes HashSize / 8 bytes to `digest` and wipes.
    virtual void Finish(void* digest) = 0;

protected:
    TDCP_hash(std::string_view algorithm, int hashSize) : m_algorithm(algorithm), m_hashSize(hashSize) {}

private:
    std::string_view m_algorithm; // a literal of the derived class
    int m_hashSize;
};

} // namespace vx
