// The registry as the session side reaches it: through the registry service of the machine, which
// answers on the privileged side and decides what the caller may read and write. A call the
// service refuses, or that finds no service, is Failed and logged with the reason.
#pragma once

#include "platform/RegistryStore.h"

#include <filesystem>
#include <memory>

#include <sys/types.h>

namespace vx {

// The store that asks the service serving run/REGISTRY.sock of `runFolder` as `owner`.
std::unique_ptr<RegistryStore> registryServiceStore(const std::filesystem::path& runFolder, uid_t owner);

} // namespace vx
