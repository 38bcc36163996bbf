// An "MSPWL32.dll" for tests whose DeletePasswordCache reports every cache deleted, whatever the
// name: the caller alone must keep a name such as ".." from reaching past the profile folders.
#include "platform/LibraryApi.h"

VX_EXPORT std::uint32_t DeletePasswordCache(const char*)
{
    return 0;
}
