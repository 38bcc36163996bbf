// varnex demo: the system's main job, walked step by step in a terminal on a throw-away machine
// (or in the folder given with --machine): an account "Anna" with a restriction profile logs on,
// protection goes on, a program of hers is refused and logged, the administrator allows the
// file from the log, the same start passes, protection goes off. Each step runs the varnex
// command a person would type and shows it with its output as it happens.
#include "tools/varnex/CommandContext.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/ProgramImage.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx::cli {
namespace {

constexpr const char* kUser = "Anna";
constexpr const char* kPassword = "anna98";
constexpr const char* kProgram = "D:\\DATEN\\TOOL.EXE";
constexpr const char* kAccessLog = "C:\\VXLog.log";

struct DemoOptions {
    bool keep = false;
};

struct Step {
    std::vector<std::string> arguments; // of varnex, after --machine
    std::string input;                  // one line of standard input (a password)
    std::string expect;                 // text the output must hold; empty: only success
    int exitStatus = 0;                 // what the step exits with (filelock check: 1 for a refusal)
};

class Walk {
public:
    Walk(std::filesystem::path machine, std::string user, int& number)
        : m_machine(std::move(machine)), m_user(std::move(user)), m_number(number)
    {
    }

    void say(const std::string& text) { std::cout << "\n== " << ++m_number << ". " << text << "\n" << std::flush; }

    // Runs `varnex --machine ROOT ARGS...` with this walk's user, echoing its output; throws when
    // it fails or does not say what was expected.
    void run(const Step& step)
    {
        std::cout << "$ varnex";
        for (const std::string& a : step.arguments)
            std::cout << ' ' << (a.find_first_of(" \\") != std::string::npos ? "'" + a + "'" : a);
        std::cout << (step.input.empty() ? "" : "   (password on standard input)") << "\n" << std::flush;
        std::string output;
        int status = spawnSelf(step, output);
        std::cout << output << std::flush;
        if (status != step.exitStatus)
            throw Error("the step failed (exit status " + std::to_string(status) + ")");
        if (!step.expect.empty() && output.find(step.expect) == std::string::npos)
            throw Error("the step did not say \"" + step.expect + "\"");
    }

private:
    std::filesystem::path m_machine;
    std::string m_user;
    int& m_number; // shared by the walks of one demo

    int spawnSelf(const Step& step, std::string& output)
    {
        std::vector<std::string> args = {"varnex", "--machine", m_machine.string()};
        args.insert(args.end(), step.arguments.begin(), step.arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("VARNEX_USER="))
                env.emplace_back(*e);
        if (!m_user.empty())
            env.push_back("VARNEX_USER=" + m_user);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw Error(std::string("cannot make a pipe: ") + std::strerror(errno));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        pid_t child = 0;
        int rc = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc == 0 && !step.input.empty()) {
            std::string line = step.input + "\n";
            [[maybe_unused]] ssize_t ignored = ::write(in[1], line.data(), line.size());
        }
        ::close(in[1]);
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                output.append(buffer, static_cast<std::size_t>(got));
        ::close(out[0]);
        if (rc != 0)
            throw Error(std::string("cannot run varnex: ") + std::strerror(rc));
        int status = 0;
        while (::waitpid(child, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

void runDemo(CommandContext& context, const DemoOptions& options)
{
    // With --machine the walk makes its machine there; without, in a folder of its own.
    std::filesystem::path root = context.machineOption;
    bool throwAway = root.empty();
    if (throwAway) {
        char pattern[] = "/tmp/varnex-demo-XXXXXX";
        if (!::mkdtemp(pattern))
            throw Error("cannot make a folder for the demo machine");
        root = pattern;
    }
    std::cout << "Varnex, end to end, on the machine " << root.string() << "\n";
    int steps = 0;
    Walk admin(root, "", steps);
    Walk anna(root, kUser, steps);
    bool driverStarted = false;
    try {
        admin.say("Make the machine: drives, Windows, the product, its registry");
        admin.run({{"machine", "init"}, "", "Made a machine"});
        admin.say("An account Anna in the user database (the machine has the administrator already)");
        admin.run({{"db", "add", kUser}, kPassword, ""});
        admin.say("Anna's restriction profile: the whole Start menu, drive N: locked, desktop icons hidden");
        admin.run({{"profile", "set", kUser, "MenuFolder", "ALLE"}, "", ""});
        admin.run({{"profile", "set", kUser, "NoDrives", "N"}, "", ""});
        admin.run({{"profile", "flag", kUser, "Icons", "1"}, "", ""});
        admin.say(std::string("A program of Anna's on drive D: ") + kProgram);
        {
            Machine machine(root);
            if (WinError e = machine.files().writeFile(kProgram, imageText({ImageKind::Host, "/bin/true"}));
                e != WinError::Success)
                throw Error(std::string("cannot put ") + kProgram + " on the machine: " + describe(e));
            std::cout << "written: " << kProgram << " (starts /bin/true)\n";
            // The guard keeps an empty access log ready; the driver logs only into an existing one.
            if (WinError e = machine.files().writeFile(kAccessLog, ""); e != WinError::Success)
                throw Error(std::string("cannot make ") + kAccessLog + ": " + describe(e));
        }
        anna.say("Anna logs on: her name and password are checked against the user database");
        anna.run({{"db", "check", kUser}, kPassword, ""});
        anna.say("Protection on: the FILELOCK driver gets the rule table built from Anna's profile");
        anna.run({{"filelock", "start"}, "", ""});
        driverStarted = true;
        anna.run({{"rules", "send", "--user", kUser}, "", ""});
        anna.say("Anna starts her program: the driver refuses the start and logs it");
        // The FILELOCK view of the drives is not there yet; the driver is asked for the same decision.
        anna.run({{"filelock", "check", "--record", "--process", "EXPLORER", kProgram, "Exec"}, "", "logged", 1});
        anna.say("The administrator reads the access log and allows the file (Anna's allowed files)");
        {
            Machine machine(root);
            std::string log;
            machine.files().readFile(kAccessLog, log);
            std::cout << kAccessLog << ":\n" << log << (log.ends_with('\n') ? "" : "\n");
        }
        admin.run({{"profile", "set", kUser, "NoDefaultFiles", kProgram}, "", ""});
        anna.run({{"rules", "send", "--user", kUser}, "", ""});
        anna.say("Anna starts the program again: now it passes");
        anna.run({{"filelock", "check", "--process", "EXPLORER", kProgram, "Exec"}, "", "allow"});
        anna.say("Protection off");
        anna.run({{"rules", "send", "--user", kUser, "--off"}, "", ""});
        anna.run({{"filelock", "stop"}, "", ""});
        driverStarted = false;
    } catch (...) {
        if (driverStarted)
            admin.run({{"filelock", "stop"}, "", ""});
        if (throwAway && !options.keep)
            std::filesystem::remove_all(root);
        throw;
    }
    std::cout << "\nDone: the walk went through.";
    if (throwAway && !options.keep) {
        std::filesystem::remove_all(root);
        std::cout << " The demo machine is removed again (--keep keeps it).";
    }
    std::cout << "\n";
    context.exitCode = kExitOk;
}

} // namespace

void addDemoCommand(CLI::App& app, CommandContext& context)
{
    auto options = std::make_shared<DemoOptions>();
    CLI::App* demo = app.add_subcommand(
        "demo", "Walk through the system's main job on a throw-away machine, printing each step as it happens");
    demo->add_flag("--keep", options->keep, "keep the throw-away machine afterwards");
    demo->callback([&context, options] { runDemo(context, *options); });
}

} // namespace vx::cli
