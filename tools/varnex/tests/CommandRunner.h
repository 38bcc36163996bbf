// Runs the varnex program as a user does: arguments, bytes on standard input, and what comes out.
#pragma once

#include "platform/testing/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vx::test {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandRunner {
public:
    // `arguments` is shell text, quoted by the caller.
    CommandResult run(const std::string& arguments, const std::string& input = "") const
    {
        write(m_folder / "stdin", input);
        const std::string command = std::string(VARNEX_PROGRAM) + " " + arguments + " <'" +
                                    (m_folder / "stdin").string() + "' >'" + (m_folder / "stdout").string() + "' 2>'" +
                                    (m_folder / "stderr").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(m_folder / "stdout"), read(m_folder / "stderr")};
    }

    const TempFolder& folder() const { return m_folder; }

    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const std::filesystem::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }

private:
    TempFolder m_folder;
};

} // namespace vx::test
