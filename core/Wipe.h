// Overwriting key material so that the compiler cannot drop the stores as dead.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace vx {

inline void wipeBytes(void* data, std::size_t size, unsigned char fill = 0)
{
    std::memset(data, fill, size);
    // The empty asm reads the memory, so the memset above must happen.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Overwrites a text that held a key or password and empties it.
inline void wipeText(std::string& text)
{
    if (!text.empty())
        wipeBytes(text.data(), text.size());
    text.clear();
}

} // namespace vx
