// REGEDIT4 files: the text format of the machine's regedit. A file is parsed whole into a list
// of operations before anything is applied, and applied in one registry transaction, so a
// malformed file changes nothing.
#pragma once

#include "platform/Registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct RegFileOperation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    RegRoot root = RegRoot::LocalMachine;
    std::string path;
    std::string name; // "" is the default value
    RegValue value;
    int line = 0; // of the file it was read from
};

struct RegFileError {
    int line = 0;
    std::string message;
    std::string describe() const { return "line " + std::to_string(line) + ": " + message; }
};

// Parses the bytes of a REGEDIT4 file. On the first fault returns false with its line; a key or
// value name past the registry's limits is such a fault.
bool parseRegFile(std::string_view text, std::vector<RegFileOperation>& operations, RegFileError& error);

// Applies parsed operations as one transaction: all of them or none. When the registry refuses
// one, `refused` (when given) tells its line.
RegStatus applyRegFile(Registry& registry, const std::vector<RegFileOperation>& operations,
                       RegFileError* refused = nullptr);

// A key to export: its root, its path below the root, and the name it is written under.
struct RegExportKey {
    RegRoot root;
    std::string path;
};

// REGEDIT4 text (CR LF lines) of `key` and everything below it, or of the whole registry when
// no key is given, in time and memory in proportion to the text. NotFound when the key does not
// exist.
RegStatus exportRegFile(Registry& registry, const std::optional<RegExportKey>& key, std::string& text);

} // namespace vx
