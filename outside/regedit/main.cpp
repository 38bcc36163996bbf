// The machine's regedit: imports and exports REGEDIT4 files with Windows' command line
//   regedit [/S] FILE.reg          import (silently with /S)
//   regedit /E FILE.reg [KEY]      export KEY with everything below it, or the whole registry
// The machine comes from --machine DIR or $VARNEX_MACHINE.
#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/Machine.h"
#include "platform/RegFile.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the command line, turns a file operand that names a machine path into a host path, and
// then runs one import or one export on the machine's registry. An import parses the whole file
// before it applies the first operation, and an export builds the whole text before it touches the
// output file, so an early failure leaves the target as it was. Errors go to standard error even
// with /S. The exit code is 0 for success, 2 for a command line that cannot be used and 1 for
// other failures.
constexpr int kUsageError = 2;

const char* const kUsage = "Usage: regedit [--machine[=]DIR] [/S] FILE.reg\n"
                           "       regedit [--machine[=]DIR] /E FILE.reg [KEY]\n"
                           "Imports a REGEDIT4 file into the machine's registry (silently with /S), or exports\n"
                           "KEY with everything below it (the whole registry without KEY) to FILE.reg.\n";

// After a successful parseArguments, operands[0] is the file and is there without a further check;
// operands[1], the key, can exist in export mode only.
struct Arguments {
    std::string machine;
    bool silent = false;
    bool exportMode = false;
    std::vector<std::string> operands;
};

// Only the argument is folded to upper case, so `letter` must be given in upper case: "/s" and
// "-S" both match 'S'.
bool isSwitch(const std::string& arg, char letter)
{
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && std::toupper(arg[1]) == letter;
}

// Returns false with a message for arguments it does not understand.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& problem)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--machine") {
            // Stepping i here consumes the folder, so the loop does not take it for an operand.
            if (++i >= argc)
                return problem = "--machine needs a folder", false;
            args.machine = argv[i];
        } else if (arg.starts_with("--machine=")) {
            args.machine = arg.substr(std::string_view("--machine=").size());
            // An empty folder is refused here because an empty `machine` field stands for no
            // --machine at all.
            if (args.machine.empty())
                return problem = "--machine needs a folder", false;
        } else if (isSwitch(arg, 'S')) {
            args.silent = true;
        } else if (isSwitch(arg, 'E')) {
            args.exportMode = true;
        } else if (arg[0] == '-' || (arg.size() == 2 && arg[0] == '/')) {
            // A leading slash counts as an option only in a two-character argument: "/X" ends
            // here, while "/tmp/a.reg" goes on to the operands as an absolute host path.
            return problem = "unknown option " + arg, false;
        } else {
            args.operands.push_back(arg);
        }
    }
    // Counted after the loop because /E may follow the operands: "a.reg KEY /E" is as good as "/E
    // a.reg KEY".
    std::size_t most = args.exportMode ? 2 : 1;
    if (args.operands.empty() || args.operands.size() > most)
        return problem = args.operands.empty() ? "no file given" : "too many arguments", false;
    return true;
}

bool readFile(const std::string& name, std::string& bytes)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file is a successful read with empty bytes; judging the content is left to the
    // parser.
    return !in.bad();
}

int importFile(vx::Registry& registry, const Arguments& args)
{
    const std::string& file = args.operands[0];
    std::string text;
    if (!readFile(file, text)) {
        std::cerr << "regedit: cannot open " << file << "\n";
        return 1;
    }
    std::vector<vx::RegFileOperation> operations;
    vx::RegFileError error;
    // A syntax error on the last line still ends the import here, before the registry has been
    // touched.
    if (!vx::parseRegFile(text, operations, error)) {
        std::cerr << "regedit: " << file << ": " << error.describe() << "; nothing was imported\n";
        return 1;
    }
    // The message below promises that nothing was imported, so it depends on applyRegFile taking
    // either all operations or none.
    if (vx::RegFileError refused; vx::applyRegFile(registry, operations, &refused) != vx::RegStatus::Ok) {
        std::cerr << "regedit: " << file << ": " << refused.describe() << "; nothing was imported\n";
        return 1;
    }
    if (!args.silent)
        std::cout << "Information in " << file << " was successfully entered into the registry.\n";
    return 0;
}

int exportFile(vx::Registry& registry, const Arguments& args)
{
    // Left empty, this asks exportRegFile for the whole registry.
    std::optional<vx::RegExportKey> key;
    if (args.operands.size() == 2) {
        key.emplace();
        if (!vx::parseKeyName(args.operands[1], key->root, key->path)) {
            std::cerr << "regedit: unknown root key in " << args.operands[1] << "\n";
            // An unknown root is a mistake in the command line and gives 2; a well-formed key that
            // does not exist gives 1 further down.
            return kUsageError;
        }
    }
    std::string text;
    vx::RegStatus status = vx::exportRegFile(registry, key, text);
    if (status != vx::RegStatus::Ok) {
        std::cerr << "regedit: " << (status == vx::RegStatus::NotFound ? "no such key " : "cannot read ")
                  << (key ? args.operands[1] : std::string("the registry")) << "\n";
        return 1;
    }
    // A set error code means failure. The text is complete by now, so a failed registry read
    // cannot cost the user an existing file.
    if (std::error_code error = vx::rewriteFile(args.operands[0], text)) {
        std::cerr << "regedit: cannot write " << args.operands[0] << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}

// An operand with a drive letter ("C:\\...") or a UNC path names a file of the machine (as the
// guard passes "C:\\...\\Lock.reg"); any other is a file of the host. False when the machine
// path does not resolve.
bool resolveFileOperand(vx::Machine& machine, std::string& operand)
{
    // The cast matters because isalpha is undefined for negative char values, which bytes above
    // 127 can be.
    const bool drivePath =
        operand.size() >= 2 && std::isalpha(static_cast<unsigned char>(operand[0])) && operand[1] == ':';
    // rfind with position 0 tests the start of the operand only, here for two backslashes.
    if (!drivePath && operand.rfind("\\\\", 0) != 0)
        return true;
    vx::HostEntry entry;
    if (machine.files().hostPath(operand, entry) != vx::WinError::Success)
        return false;
    // Replaced only on success, so the caller's error message still shows the path as it was
    // typed.
    operand = entry.host.string();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Help is looked for before anything is parsed, so it works beside otherwise bad arguments and
    // without a machine.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            std::cout << kUsage;
            return 0;
        }
    }
    Arguments args;
    std::string problem;
    if (!parseArguments(argc, argv, args, problem)) {
        std::cerr << "regedit: " << problem << "\n" << kUsage;
        return kUsageError;
    }
    try {
        vx::Machine machine(vx::Machine::locate(args.machine));
        if (!machine.exists()) {
            std::cerr << "regedit: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        // Only the file is resolved; operands[1] is a registry key, whose backslashes are not a
        // path.
        if (!resolveFileOperand(machine, args.operands[0])) {
            std::cerr << "regedit: no such machine path " << args.operands[0] << "\n";
            return 1;
        }
        return args.exportMode ? exportFile(machine.registry(), args) : importFile(machine.registry(), args);
    } catch (const std::exception& e) {
        std::cerr << "regedit: " << e.what() << "\n";
        return 1;
    }
}
