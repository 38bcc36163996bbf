/*
 * Runs one command line through popen and gathers its output and exit status into an Outcome. The
 * environment is shared by the whole process, so calls have to follow one another.
 */
#include "outside/filelock/tests/ShellRun.h"

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>

namespace vx::filelock::shell {

Outcome runShell(const std::string& command, const std::filesystem::path& cwd, const std::string& input, int seconds)
{
    // The command and its input travel in the environment, so that they need no quoting.
    ::setenv("VX_TEST_COMMAND", command.c_str(), 1);
    ::setenv("VX_TEST_INPUT", input.c_str(), 1);
    // The pipeline's status is that of its last command, `timeout`, which hands on the command's
    // own.
    const std::string line = "cd '" + cwd.string() + "' && printf '%s\\n' \"$VX_TEST_INPUT\" | timeout " +
                             std::to_string(seconds) + " sh -c \"$VX_TEST_COMMAND\" 2>&1";
    Outcome result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace vx::filelock::shell
