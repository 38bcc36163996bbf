// Files dropped from the machine's folder windows arrive as "text/uri-list": host paths. This
// turns them into the Windows paths the system stores. A file inside a drive or share folder of
// the machine, after its host path is resolved (so no link leads out of the machine), gets its
// Windows path; anything else is refused and named as the user dropped it.
#pragma once

#include "platform/FileSystem.h"

#include <QString>

#include <string>
#include <vector>

class QMimeData;

namespace vx {

struct DroppedFile {
    std::string windowsPath; // Windows-1252; empty when refused
    QString refused;         // what was dropped, for the message, when refused
    bool accepted() const { return !windowsPath.empty(); }
};

// The dropped items in their order; an empty list when the data carries no "text/uri-list".
std::vector<DroppedFile> droppedFiles(const QMimeData& data, const FileSystem& files);

} // namespace vx
