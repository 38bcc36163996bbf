// Running a shell command line as a plain host process would, for the tests that watch real
// processes pass or meet the FILELOCK view.
#pragma once

#include <filesystem>
#include <string>

namespace vx::filelock::shell {

struct Outcome {
    int status = -1;    // the exit status; -1 when the command did not end by itself
    std::string output; // standard output and error together
};

// Runs `command` with `sh -c` in the folder `cwd`, with `input` as its standard input, for at most
// `seconds`.
Outcome runShell(const std::string& command, const std::filesystem::path& cwd, const std::string& input, int seconds);

} // namespace vx::filelock::shell
