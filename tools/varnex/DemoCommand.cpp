// varnex demo: the system's main job, walked step by step in a terminal on a throw-away machine
// (or in the folder given with --machine): an account "Anna" with a restriction profile logs on,
// her session starts as the session host starts it (driver, desktop, guard) and the guard switches
// protection on, so the FILELOCK view stands over the drives; her program's start is refused by
// the kernel through the view and logged, the administrator allows the file from the log through
// the running guard, the same start now runs, protection goes off at the guard's tray icon and the
// session ends. Each step runs the varnex command a person would type and shows it with its output.
#include "tools/varnex/CommandContext.h"

#include "platform/Child.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/PathResolver.h"
#include "platform/ProgramImage.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace vx::cli {
namespace {

constexpr const char* kUser = "Anna";
constexpr const char* kPassword = "anna98";
constexpr const char* kAdminPassword = "admin98";
// In the read-only folder of the fixed rules: its files may be read, none may be started.
constexpr const char* kProgramFolder = "C:\\NURLESEN";
constexpr const char* kProgram = "C:\\NURLESEN\\TOOL.EXE";
// It notes each run in the machine's run folder, which lies outside the drives.
constexpr const char* kProgramText =
    "#!/bin/sh\necho \"TOOL.EXE runs for $VARNEX_USER\" >> \"$VARNEX_MACHINE/run/TOOL.EXE.runs\"\n";
constexpr const char* kAccessLog = "C:\\VXLog.log";
// The exit status by which the walk says that this host cannot show it (no FUSE, no bus).
constexpr int kCannotShow = 77;
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr int kRetries = 50;
// A step whose exit status does not matter (clearing up after a failed step).
constexpr int kAnyStatus = -2;

struct DemoOptions {
    bool keep = false;
};

struct Step {
    std::vector<std::string> arguments; // of varnex, after --machine
    std::string input;                  // one line of standard input (a password)
    std::string expect;                 // text the output must hold; empty: only success
    int exitStatus = 0;                 // what the step exits with (run: 1 for a refused start)
    bool retry = false;                 // run again for a while until it succeeds (a window still opening)
    std::string program = "";           // another program of the build than varnex
};

bool passed(const Step& step, int status, const std::string& output)
{
    return (step.exitStatus == kAnyStatus || status == step.exitStatus) &&
           (step.expect.empty() || output.find(step.expect) != std::string::npos);
}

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
        std::cout << "$ " << (step.program.empty() ? "varnex" : step.program);
        for (const std::string& a : step.arguments)
            std::cout << ' ' << (a.find_first_of(" \\") != std::string::npos ? "'" + a + "'" : a);
        std::cout << (step.input.empty() ? "" : "   (password on standard input)") << "\n" << std::flush;
        std::string output;
        int status = spawnSelf(step, output);
        for (int attempt = 0; step.retry && !passed(step, status, output) && attempt < kRetries; ++attempt) {
            std::this_thread::sleep_for(kRetryPause);
            output.clear();
            status = spawnSelf(step, output);
        }
        std::cout << output << std::flush;
        if (step.exitStatus != kAnyStatus && status != step.exitStatus)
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
        ChildCommand command;
        command.program =
            step.program.empty() ? std::string("/proc/self/exe") : (buildFolder() / "bin" / step.program).string();
        command.name = step.program.empty() ? "varnex" : step.program;
        command.arguments = {"--machine", m_machine.string()};
        command.arguments.insert(command.arguments.end(), step.arguments.begin(), step.arguments.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("VARNEX_USER="))
                env.emplace_back(*e);
        if (!m_user.empty())
            env.push_back("VARNEX_USER=" + m_user);
        command.environment = std::move(env);
        const std::string input = step.input.empty() ? std::string() : step.input + "\n";
        ChildRun run = runChild(std::move(command), true, input);
        if (run.startError != 0)
            throw Error(std::string("cannot run varnex: ") + std::strerror(run.startError));
        output += run.output;
        return run.exit.exited ? run.exit.code : -1;
    }
};

// The walk needs a session bus for the guard's commands: without one it runs itself again under a
// bus of its own. Returns only when it cannot.
void ensureSessionBus(const CommandContext& context, const DemoOptions& options)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((address && *address) || std::getenv("VARNEX_DEMO_OWN_BUS"))
        return;
    ::setenv("VARNEX_DEMO_OWN_BUS", "1", 1);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    std::vector<std::string> args = {"dbus-run-session", "--", self.string()};
    if (!context.machineOption.empty())
        args.insert(args.end(), {"--machine", context.machineOption});
    args.push_back("demo");
    if (options.keep)
        args.push_back("--keep");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    ::execvp(argv[0], argv.data());
}

// Whether this host can mount the driver's view: FUSE's device and its mount helper.
bool hostHasFuse()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return false;
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (::access((std::string(folder) + "fusermount3").c_str(), X_OK) == 0)
            return true;
    return false;
}

// Anna's program: a script of the host, kept on the machine's drive with its execute bit, so that
// the kernel starts it from the drive and asks the driver's view whether it may.
void putProgram(const std::filesystem::path& root)
{
    Machine machine(root);
    machine.files().createFolder(kProgramFolder);
    if (WinError e = machine.files().writeFile(kProgram, kProgramText); e != WinError::Success)
        throw Error(std::string("cannot put ") + kProgram + " on the machine: " + describe(e));
    HostEntry entry;
    std::error_code error;
    if (machine.files().hostPath(kProgram, entry) == WinError::Success)
        std::filesystem::permissions(entry.host,
                                     std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec,
                                     std::filesystem::perm_options::add, error);
    if (error || entry.host.empty())
        throw Error(std::string("cannot make ") + kProgram + " a program");
    std::cout << "written: " << kProgram << " (a script that says it runs)\n";
    // The guard keeps an empty access log ready; the driver logs only into an existing one.
    if (WinError e = machine.files().writeFile(kAccessLog, ""); e != WinError::Success)
        throw Error(std::string("cannot make ") + kAccessLog + ": " + describe(e));
}

// The first whole line of `file`; empty while the file is missing or its first line is still being
// written.
std::string firstWholeLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

// Waits for the program's note of its run and shows it. The program's shell makes the file before
// it writes the line, so a file that exists may still be empty.
void showRuns(const std::filesystem::path& root)
{
    const std::filesystem::path note = root / "run" / "TOOL.EXE.runs";
    std::string line = firstWholeLine(note);
    for (int attempt = 0; attempt < kRetries && line.empty(); ++attempt) {
        std::this_thread::sleep_for(kRetryPause);
        line = firstWholeLine(note);
    }
    if (line.empty())
        throw Error(std::string(kProgram) + " did not run");
    std::cout << note.string() << ": " << line << "\n";
}

void runDemo(CommandContext& context, const DemoOptions& options)
{
    ensureSessionBus(context, options);
    if (!hostHasFuse() || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::cout << "The walk cannot show the system on this host: it needs FUSE (/dev/fuse and fusermount3) for "
                     "the driver's view and a D-Bus session bus (dbus-run-session) for the guard.\n";
        context.exitCode = kCannotShow;
        return;
    }
    // The session's programs run unseen: the walk is for a terminal.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
    bool sessionStarted = false;
    try {
        admin.say("Make the machine: drives, Windows, the product, its registry");
        admin.run({{"machine", "init"}, "", "Made a machine"});
        admin.say("The administrator VXAdmin gets a password of its own");
        admin.run({{"db", "passwd", "VXAdmin"}, kAdminPassword, ""});
        admin.say("An account Anna in the user database");
        admin.run({{"db", "add", kUser}, kPassword, ""});
        admin.say("Anna's restriction profile: the whole Start menu, drive N: locked, desktop icons hidden");
        admin.run({{"profile", "set", kUser, "MenuFolder", "ALLE"}, "", ""});
        admin.run({{"profile", "set", kUser, "NoDrives", "N"}, "", ""});
        admin.run({{"profile", "flag", kUser, "Icons", "1"}, "", ""});
        admin.say(std::string("A program of Anna's in the read-only folder: ") + kProgram);
        putProgram(root);
        anna.say("Anna logs on: her name and password are checked against the user database");
        anna.run({{"db", "check", kUser}, kPassword, ""});
        anna.say("Her session starts as the session host starts it: the FILELOCK driver, whose view stands over the "
                 "drives from its start, the desktop, the guard. The guard sends her rule table and switches "
                 "protection on; the view now decides");
        sessionStarted = true;
        anna.run({{"guard", "start", "--user", kUser}, "", "security is on"});
        anna.run({{"filelock", "status"}, "", "mounted over"});
        anna.say("Anna starts her program with Run... of her desktop: the kernel asks the view, the driver "
                 "refuses the start and logs it, and the desktop shows Windows' message");
        anna.run({{"--run", kProgram}, "", "", 0, false, "vxshell"});
        admin.say("The administrator reads the access log, numbered as the guard's log viewer lists it");
        admin.run({{"log", "show"}, "", std::string(";Exec;EXPLORER;") + kProgram, 0, true});
        admin.say("... and allows line 1, as a double click and Yes in the viewer do: the running guard asks the "
                  "administrator's password at its prompt, adds the file to Anna's allowed files and sends the "
                  "rebuilt table");
        admin.run({{"log", "allow", "1", "--password-stdin"}, kAdminPassword, std::string("Allowed: ") + kProgram});
        anna.say("Anna starts the program again: now it runs (it notes its run in run/TOOL.EXE.runs)");
        anna.run({{"--run", kProgram}, "", "", 0, false, "vxshell"});
        showRuns(root);
        admin.say("Protection off: a double click on the guard's tray icon and the administrator's password");
        admin.run({{"guard", "tray", "double"}, "", ""});
        admin.run({{"guard", "answer", "ok", "--password-stdin"}, kAdminPassword, "", 0, true});
        admin.run({{"guard", "status"}, "", "Security: off", 0, true});
        anna.say("The view stays over the drives and lets everything through until protection comes back");
        anna.run({{"filelock", "status"}, "", "View: mounted over"});
        admin.say("The session ends: the guard and the desktop end, then the driver");
        sessionStarted = false;
        admin.run({{"guard", "stop"}, "", "has ended"});
        admin.run({{"filelock", "stop"}, "", ""});
    } catch (...) {
        if (sessionStarted) {
            admin.run({{"guard", "stop"}, "", "", kAnyStatus});
            admin.run({{"filelock", "stop"}, "", "", kAnyStatus});
        }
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
