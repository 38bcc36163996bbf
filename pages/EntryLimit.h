// The warning a page shows when a save has taken the account past the profile's entry limit.
#pragma once

#include "lang/TextNumbers.h"
#include "pages/PageHost.h"

#include <string>

namespace vx {

// Texts 214, the excess and 215, when `excess` is positive.
inline void warnAboutEntryLimit(const PageHost& host, int excess)
{
    if (excess > 0)
        host.message(host.text(texts::kEntryLimitStart) + std::to_string(excess) + host.text(texts::kEntryLimitEnd),
                     MessageButtons::Ok, MessageIcon::Warning);
}

} // namespace vx
