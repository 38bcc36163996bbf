// An "MPR.dll" for tests that records every call in the file named by $VARNEX_TEST_MPR_LOG and
// answers as $VARNEX_TEST_MPR_STATUS (the status result for "VXPWP") and
// $VARNEX_TEST_MPR_CHANGE (the change result) say.
#include "platform/LibraryApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void record(const char* line)
{
    if (const char* file = std::getenv("VARNEX_TEST_MPR_LOG"))
        if (std::FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s\n", line);
            std::fclose(f);
        }
}

std::uint32_t configured(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? static_cast<std::uint32_t>(std::atoi(value)) : 0;
}

} // namespace

VX_EXPORT std::uint32_t PwdSetPasswordStatusA(const char* provider, std::uint32_t type, std::uint32_t status)
{
    char line[256];
    std::snprintf(line, sizeof line, "status %s %u %u", provider, type, status);
    record(line);
    return std::strcmp(provider, "VXPWP") == 0 ? configured("VARNEX_TEST_MPR_STATUS") : 0;
}

VX_EXPORT std::uint32_t PwdChangePasswordA(const char* provider, std::uintptr_t, std::uint32_t flags,
                                           vx::api::ChangePasswordInfo* info)
{
    char line[256];
    std::snprintf(line, sizeof line, "change %s %u %s %u", provider, flags, info->userName, info->passwordLength);
    record(line);
    return configured("VARNEX_TEST_MPR_CHANGE");
}
