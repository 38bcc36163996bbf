// varnex guard start | stop | status | tray | menu | answer, and varnex log show | allow | clear.
// `guard stop` ends the session `guard start` started: the guard, then the desktop.
// `guard start` starts the session as the session host does (driver, desktop, guard); the
// commands that drive the running guard go through vxguard's client, which reaches it on the
// session bus, so that the command line itself needs no GUI.
#include "tools/varnex/CommandContext.h"

#include "core/AccessLog.h"
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "core/ProductSettings.h"
#include "guard/FLTreiber.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "outside/session/SessionHost.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Process.h"
#include "platform/ProcessLedger.h"
#include "platform/ProgramImage.h"
#include "platform/Session.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace vx::cli {
namespace {

using namespace std::chrono_literals;

// How long runStart waits for security to come on. A guard still alive after that is reported and
// left running, not ended. The time is looked at between two questions, so a slow answer can
// stretch the wait a little.
constexpr auto kStartBound = 20s;
// The error text in runStop spells this bound out as "5 seconds"; change both together.
constexpr auto kStopBound = 5s;
constexpr auto kAskGuardEvery = 100ms;

std::string guardClient()
{
    return (buildFolder() / "bin" / "vxguard").string();
}

// The exit code by which vxguard's client says that no guard answers; it has to match the client's
// own. askGuard turns it into false, and any other code but 0 into an exception.
constexpr int kClientNoGuard = 3;

// Asks the running guard; false when none answers. Throws vx::Error when the guard refused this
// command's user (vxguard's client has said so).
bool askGuard(Machine& machine, const std::vector<std::string>& command, std::string& reply)
{
    // The words of the command go last, after --send. --quiet is given here and not in
    // sendToGuard, where the client talks to the user directly.
    std::vector<std::string> arguments = {"--machine", machine.root().string(), "--quiet", "--send"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    int exitCode = -1;
    if (runHostProgram(machine, guardClient(), arguments, reply, exitCode) != WinError::Success)
        throw Error("cannot run " + guardClient());
    if (exitCode != 0 && exitCode != kClientNoGuard)
        throw Error("the running guard did not take the command");
    return exitCode == 0;
}

// "key: value" lines of the guard's state.
std::map<std::string, std::string> guardState(Machine& machine)
{
    // An empty map means that no guard answered. Callers have to look a key up with count() or
    // test the map for empty before at(), which throws on a missing key.
    std::string reply;
    std::map<std::string, std::string> state;
    if (!askGuard(machine, {"state"}, reply))
        return state;
    std::istringstream lines(reply);
    // Each line is cut at its first ": ", so a value may hold the same characters: "open box:
    // Error: disk" gives the key "open box" and the value "Error: disk". Lines without a separator
    // are passed over, and a key given twice keeps its last value.
    for (std::string line; std::getline(lines, line);)
        if (std::size_t colon = line.find(": "); colon != std::string::npos)
            state[line.substr(0, colon)] = line.substr(colon + 2);
    return state;
}

// The record of the session's guard, taken out of the session; empty when it ended already.
Child guardOf(SessionPrograms& session)
{
    // Moves the record out and leaves an emptied one in the list, so whatever compares the pids in
    // session.programs has to run before this. A session.guard of 0 stands for no guard and
    // matches nothing.
    for (Child& program : session.programs)
        if (program.pid() == session.guard && session.guard != 0)
            return std::move(program);
    return {};
}

// Tells an absent value from a stored zero: without the value the text is "0 (not set)", with a
// stored 0 it is plain "0". A value that does not read as a number also gives "0".
std::string statusText(Machine& machine)
{
    RegValue value;
    if (machine.registry().readValue(RegRoot::LocalMachine, product::kKey, product::kStatus, value) != RegStatus::Ok)
        return "0 (not set)";
    return std::to_string(value.asDword().value_or(0));
}

// The option wins over the machine's own session user. Only the option passes through machineText;
// the result is in the machine's code page, which is why the callers convert it to UTF-8 before
// printing.
std::string sessionUser(const std::string& option)
{
    std::string user = option.empty() ? Machine::sessionUser() : machineText(option);
    if (user.empty())
        throw Error("no session user: give --user NAME (or set VARNEX_USER)");
    return user;
}

// While it lives, the programs started get run/VXGuard.log for their output and no input: the
// guard outlives this command, and a caller reading its output must see it end.
class SessionOutput {
public:
    explicit SessionOutput(const Machine& machine)
    {
        // The folder has to be there first, since O_CREAT makes the file but not the folders above
        // it.
        std::filesystem::create_directories(machine.runFolder());
        // Opened for appending, so earlier messages stay and several programs can write without
        // overwriting one another. The close-on-exec flag does not carry over to the copies dup2
        // makes, so the started programs inherit 0, 1 and 2 but not this descriptor.
        const int log =
            ::open((machine.runFolder() / "VXGuard.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || none < 0)
            throw Error("cannot open the session's log in " + machine.runFolder().string());
        // Text still in the buffer was meant for the caller; without the flush it would come out
        // in the log once descriptor 1 is switched.
        std::cout.flush();
        for (int fd = 0; fd < 3; ++fd) {
            // The caller's descriptor is kept at 3 or above, clear of the three being replaced,
            // and closes on exec. A started program holding it would keep the caller's pipe open
            // and its reader waiting. If the descriptor was closed to begin with, -1 is kept and
            // the destructor passes over it.
            m_saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::dup2(fd == 0 ? none : log, fd);
        }
        ::close(log);
        ::close(none);
    }
    ~SessionOutput()
    {
        for (int fd = 0; fd < 3; ++fd)
            if (m_saved[fd] >= 0) {
                ::dup2(m_saved[fd], fd);
                ::close(m_saved[fd]);
            }
    }
    // A copy would restore and close the same saved descriptors a second time, when their numbers
    // may already belong to something else.
    SessionOutput(const SessionOutput&) = delete;
    SessionOutput& operator=(const SessionOutput&) = delete;

private:
    int m_saved[3] = {-1, -1, -1};
};

// The session's other programs (the desktop) that `guard start` started and `guard stop` ends,
// kept in the run folder.
ProcessLedger sessionPrograms(const Machine& machine)
{
    // The ledger lives in a file because `guard start` has long returned when `guard stop` runs as
    // another process.
    return ProcessLedger(machine.runFolder() / "GuardSession.programs");
}

// The guard is left out of the ledger: runStop learns its pid from the guard itself and ends it
// separately, before the programs noted here.
void noteSessionPrograms(const Machine& machine, const SessionPrograms& session)
{
    ProcessLedger ledger = sessionPrograms(machine);
    for (const Child& program : session.programs)
        if (program.pid() != session.guard)
            ledger.add(program.pid());
}

void endSessionPrograms(const Machine& machine)
{
    std::vector<Child> programs = sessionPrograms(machine).takeRunning();
    endPrograms(programs);
}

// Ends in one of three ways: security is on; the guard lives but security stayed off within the
// bound, which sets the failure exit code; or the guard has ended, and the message quotes
// "Status". The guard and the desktop keep running after a return in the first two cases.
void runStart(CommandContext& context, const std::string& userOption)
{
    Machine& machine = context.existingMachine();
    const std::string user = sessionUser(userOption);
    // Set before startSession so that the session's programs inherit it. The last argument, 0,
    // keeps a platform the caller has chosen already.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VARNEX_MACHINE", machine.root().c_str(), 1);
    SessionPrograms session;
    {
        // The inner block limits the redirection to the start itself: the messages further down
        // must reach the caller, not the log.
        SessionOutput output(machine);
        session = startSession(machine, user);
    }
    // Has to come before guardOf, which empties the guard's entry: its pid would no longer match
    // and could not be left out. Noting the desktop before the wait also lets `guard stop` find it
    // if this command is broken off.
    noteSessionPrograms(machine, session);
    Child guard = guardOf(session);
    // The guard says nothing when security comes on: it is asked now and then, and its end
    // ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto state = guardState(machine);
        // The guard may not answer yet just after its start; the map is then empty, and count()
        // keeps at() from throwing.
        if (state.count("security") && state.at("security") == "on") {
            std::cout << "The guard runs for " << cp1252::toUtf8(user) << " (process " << state.at("pid")
                      << "); security is on.\n";
            return;
        }
        // waitFor is also the pause between two questions: it lasts up to 100 ms but returns true
        // as soon as the guard ends. ended() is asked first because there is nothing to wait for
        // when guardOf found no guard.
        if (guard.ended() || guard.waitFor(kAskGuardEvery))
            break;
    }
    // The loop is left either at the deadline or at the guard's end, and this test tells the two
    // apart.
    if (!guard.ended()) {
        std::cout << "The guard runs (process " << session.guard << ") but security is not on.\n";
        context.exitCode = kExitFailure;
        return;
    }
    std::cout << "The guard has ended: " << cp1252::toUtf8(user) << "'s session is not protected (\"Status\" is "
              << statusText(machine) << ").\n";
}

// The guard goes first, the desktop after it, and "Status" is read last, so that the text shows
// the value left behind once the guard is gone.
void runStop(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const auto state = guardState(machine);
    if (!state.count("pid")) {
        // A guard that ended by itself may have left its desktop behind, so the noted programs are
        // ended here too. Finding no guard is not treated as a failure.
        endSessionPrograms(machine);
        std::cout << "The guard is not running.\n";
        return;
    }
    pid_t pid = 0;
    const std::string& text = state.at("pid");
    std::from_chars(text.data(), text.data() + text.size(), pid);
    Child guard = Child::of(pid);
    if (!guard.signal(SIGTERM))
        throw Error("cannot end the guard (process " + text + ")");
    // Throws before the ledger is taken: if the guard does not end in time, the desktop keeps
    // running and its record stays, so the command can be given again.
    if (!guard.waitFor(kStopBound))
        throw Error("the guard did not end within 5 seconds");
    endSessionPrograms(machine);
    std::cout << "The session's guard has ended; \"Status\" is " << statusText(machine) << ".\n";
}

// Draws on three separate sources: the guard's own answer, the registry value and the driver. Each
// is printed whatever the others say, so a driver still running without a guard shows up.
void runStatus(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const auto state = guardState(machine);
    if (state.empty()) {
        std::cout << "Guard: not running\n";
    } else {
        std::cout << "Guard: running (process " << state.at("pid") << ")\n";
        // This list fixes the order and leaves out other keys the guard may send. The label is the
        // key with its first letter in upper case: "scan mode" is printed as "Scan mode: off".
        for (const char* key : {"security", "scan mode", "disk", "tray", "menu", "open box"})
            if (state.count(key))
                std::cout << char(std::toupper(key[0])) << (key + 1) << ": " << state.at(key) << "\n";
    }
    std::cout << "Status: " << statusText(machine) << "\n";
    if (const std::optional<filelock::DriverStatus> driver = DevIo(machine).FileLockStatus())
        std::cout << "Driver: running, protection " << (driver->protection ? "on" : "off") << ", scan mode "
                  << (driver->scanMode ? "on" : "off") << ", " << driver->lines << " rule lines\n";
    else
        std::cout << "Driver: not running\n";
}

// The commands that the running guard carries out: vxguard's client replaces this process.
[[noreturn]] void sendToGuard(CommandContext& context, std::vector<std::string> command)
{
    Machine& machine = context.existingMachine();
    // The program's path comes first because execv takes the whole argument vector, the program's
    // own name included.
    std::vector<std::string> arguments = {guardClient(), "--machine", machine.root().string(), "--send"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // The pointers lead into the strings of `arguments`, so they are collected only after the last
    // insertion; growing that vector later could leave them dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv failed. On success the client has taken over this process, and its
    // output and exit code are what the caller sees.
    throw Error("cannot start " + arguments[0] + ": " + std::strerror(errno));
}

// Leaving shortcut lines out changes the numbering. If the second of three lines is a shortcut,
// the third is number 3 with `all` and number 2 without it. runLogAllow reads without it, so its
// number counts in the plain listing.
AccessLogView readLog(Machine& machine, bool all)
{
    AccessLogReadOptions options;
    options.dropShortcutLines = !all;
    return readAccessLog(machine.files(), accessLogPath(Session(machine).windowsFolder()), options);
}

void runLogShow(CommandContext& context, bool all)
{
    Machine& machine = context.existingMachine();
    const AccessLogView view = readLog(machine, all);
    if (!view.exists) {
        std::cout << "There is no access log " << accessLogPath(Session(machine).windowsFolder()) << ".\n";
        return;
    }
    if (view.omitted > 0)
        std::cout << "(" << view.omitted << " older lines are not shown)\n";
    // One write for the whole listing: a log may hold a hundred thousand lines.
    std::string listing;
    // 64 bytes a line is only a starting estimate: 100,000 lines reserve 6.4 million bytes at
    // once, and a longer listing still grows as needed.
    listing.reserve(view.lines.size() * 64);
    std::size_t number = 0;
    std::string shown;
    for (const std::string& line : view.lines) {
        shown = line;
        // Control characters in a logged name would otherwise act on the terminal. This is done
        // before the conversion, while each character is still one byte. The cast keeps code page
        // 1252 letters: 0xC4 as a signed char is -60, which would count as below 0x20.
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        // Counted up before it is printed, so the first line is 1, the lowest number `log allow`
        // takes.
        listing += std::to_string(++number);
        listing += ": ";
        listing += cp1252::toUtf8(shown);
        listing += '\n';
    }
    std::cout.write(listing.data(), static_cast<std::streamsize>(listing.size()));
}

// Words the outcome for both ways of allowing, by the running guard and by this command itself, so
// the two give the same messages and exit codes. Only Allowed goes to standard output; the rest
// goes to standard error with the failure code.
void reportAllow(CommandContext& context, const LineAllowance& outcome)
{
    const std::uint16_t language = Session(context.existingMachine()).userDefaultLangId();
    const std::string path = cp1252::toUtf8(outcome.path);
    if (outcome.result == AllowResult::Allowed) {
        std::cout << "Allowed: " << path << "\n";
        return;
    }
    context.exitCode = kExitFailure;
    switch (outcome.result) {
    case AllowResult::AlreadyDefined:
        std::cerr << cp1252::toUtf8(lang::text(texts::kAlreadyDefined, language)) << " (" << path << ")\n";
        return;
    case AllowResult::NotSent:
        std::cerr << cp1252::toUtf8(lang::text(texts::kDirectoryRightsError, language))
                  << ": the driver did not take the table\n";
        return;
    case AllowResult::Declined:
        std::cerr << "varnex: the guard's prompt was not confirmed with the administrator's password: nothing is "
                     "allowed ("
                  << path << ")\n";
        return;
    // Allowed has returned above and is listed only to complete the switch. NotAllowable leaves it
    // for the message at the end.
    case AllowResult::Allowed:
    case AllowResult::NotAllowable:
        break;
    }
    std::cerr << "varnex: that line names no single file that could be allowed\n";
}

// The running guard's answer: the result's word, a space and the path (UTF-8).
LineAllowance guardAllowance(std::string reply)
{
    // The newline that ends the reply would otherwise become part of the path, or of the word when
    // no path follows.
    while (!reply.empty() && reply.back() == '\n')
        reply.pop_back();
    // Only the first space separates, so a path with spaces stays whole: "WORD C:\MY FILES\A.EXE"
    // gives the path "C:\MY FILES\A.EXE". Without a space the whole reply is the word and the path
    // stays empty.
    const std::size_t space = reply.find(' ');
    LineAllowance outcome;
    // A word the guard should not give counts as a line that names nothing to allow.
    outcome.result = allowResultOfWord(std::string_view(reply).substr(0, space)).value_or(AllowResult::NotAllowable);
    // The rest of the program holds paths in code page 1252. A path that cannot be converted is
    // kept as it came, so the message still has something to show.
    if (space != std::string::npos && !cp1252::fromUtf8(reply.substr(space + 1), outcome.path))
        outcome.path = reply.substr(space + 1);
    return outcome;
}

// Asks the running guard first and does the work here only when none answers. --user matters only
// in that second case. A guard that refuses makes askGuard throw, so a refusal does not fall
// through to the local way.
void runLogAllow(CommandContext& context, int number, const std::string& userOption, bool passwordFromStdin)
{
    Machine& machine = context.existingMachine();
    std::vector<std::string> command = {"allow", std::to_string(number)};
    // Only the flag is handed on; the password itself is not read by this command.
    if (passwordFromStdin)
        command.push_back("--password-stdin");
    std::string reply;
    if (askGuard(machine, command, reply)) {
        reportAllow(context, guardAllowance(std::move(reply)));
        return;
    }
    // No guard runs: the same step here, for the session user.
    const std::string user = sessionUser(userOption);
    ::setenv("VARNEX_USER", user.c_str(), 1);
    const AccessLogView view = readLog(machine, false);
    // Line numbers start at 1. The option's check has already turned away 0 and negative numbers,
    // but the upper end is known only once the log has been read.
    if (number < 1 || static_cast<std::size_t>(number) > view.lines.size())
        throw Error("the access log has no line " + std::to_string(number) + " (see varnex log show)");
    // allowLogLine finds the path for the number and hands it to the function given here, which
    // passes it to the driver object for this user. That object is made only if the call comes.
    reportAllow(context,
                allowLogLine(view, static_cast<std::size_t>(number), [&machine, &user](const std::string& path) {
                    TTreiber treiber(machine);
                    return treiber.AllowLoggedFile(user, path);
                }));
}

void runLogClear(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const std::string path = accessLogPath(Session(machine).windowsFolder());
    if (!emptyAccessLog(machine.files(), path))
        throw Error("cannot empty " + path);
    std::cout << "The access log is empty.\n";
}

} // namespace

// The callbacks run during parsing, after this function has returned, so they share ownership of
// the option variables and read them only then. The context is captured by reference and has to
// outlive the parsing.
void addGuardCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* guard = app.add_subcommand("guard", "Start, stop, ask and drive the session's guard (VXGuard)");
    guard->require_subcommand(1);
    auto user = std::make_shared<std::string>();
    CLI::App* start = guard->add_subcommand(
        "start", "Start the session as the session host does: the FILELOCK driver, the desktop and the guard");
    start->add_option("--user", *user, "The session's user (default: $VARNEX_USER)");
    start->footer("Runs offscreen without a display. Returns when security is on or the guard has ended. The "
                  "session's programs write their messages to run/VXGuard.log of the machine.");
    start->callback([&context, user] { runStart(context, *user); });
    guard
        ->add_subcommand("stop",
                         "End the session as its end does: the guard, then the desktop that guard start started")
        ->callback([&context] { runStop(context); });
    guard->add_subcommand("status", "Show the guard's security, scan mode, disk, Status, driver and open box")
        ->callback([&context] { runStatus(context); });

    // One variable serves `tray`, `menu` and `answer`; this works because `guard` accepts exactly
    // one sub-command at a time.
    auto word = std::make_shared<std::string>();
    CLI::App* tray = guard->add_subcommand("tray", "Click the tray icon: left, double or right");
    tray->add_option("BUTTON", *word, "left, double or right")
        ->required()
        ->check(CLI::IsMember({"left", "double", "right"}));
    tray->callback([&context, word] { sendToGuard(context, {"tray", *word}); });
    CLI::App* menu = guard->add_subcommand("menu", "Choose an item of the tray menu shown now, by name");
    // Unlike the tray's BUTTON, the ITEM is not checked against a list here and goes to the guard
    // as typed; so does the BUTTON of `answer`.
    menu->add_option("ITEM", *word,
                     "Open, Beenden, Sicherheitaktivieren1, Sicherheitdeaktivieren1, ScanModi1, "
                     "DateiOK or Partition")
        ->required();
    menu->callback([&context, word] { sendToGuard(context, {"menu", *word}); });
    CLI::App* answer = guard->add_subcommand("answer", "Answer the guard's open box, password prompt or log viewer");
    answer->add_option("BUTTON", *word, "ok, cancel, yes, no; delete or close for the log viewer")->required();
    auto passwordStdin = std::make_shared<bool>(false);
    auto startAdmin = std::make_shared<bool>(false);
    answer->add_flag("--password-stdin", *passwordStdin, "Type the password read from one line of standard input");
    answer->add_flag("--start-admin", *startAdmin, "Tick the prompt's choice to start the administration");
    answer->callback([&context, word, passwordStdin, startAdmin] {
        // Put together inside the callback, because the word and the flags have their values only
        // once the command line has been parsed.
        std::vector<std::string> command = {"answer", *word};
        if (*passwordStdin)
            command.push_back("--password-stdin");
        if (*startAdmin)
            command.push_back("--start-admin");
        sendToGuard(context, command);
    });

    CLI::App* log = app.add_subcommand("log", "Show the access log, allow a logged file, or empty the log");
    log->require_subcommand(1);
    auto all = std::make_shared<bool>(false);
    CLI::App* show = log->add_subcommand("show", "Print the access log numbered as the guard's viewer lists it");
    show->add_flag("--all", *all, "Also the shortcut (.LNK) lines the guard does not offer");
    show->callback([&context, all] { runLogShow(context, *all); });
    auto number = std::make_shared<int>(0);
    CLI::App* allow = log->add_subcommand(
        "allow", "Allow the file of line N, as a double click and Yes in the viewer do (by the running guard if any)");
    // Being required and positive, the option replaces the initial 0 before the callback runs.
    allow->add_option("N", *number, "The line's number in `varnex log show`")->required()->check(CLI::PositiveNumber);
    allow->add_option("--user", *user, "The account when no guard runs (default: $VARNEX_USER)");
    auto allowPasswordStdin = std::make_shared<bool>(false);
    allow->add_flag("--password-stdin", *allowPasswordStdin,
                    "Type the administrator's password into the running guard's prompt, from one line of standard "
                    "input");
    allow->footer("A running guard asks the administrator's password first, as its Open logfile does (not in scan "
                  "mode); without --password-stdin the command waits until its prompt is answered, and after a wrong "
                  "password until its box (text 297) is (varnex guard answer ok). Exits 1 when the password was not "
                  "given, the file is allowed already (text 320) or the driver did not take the table.");
    allow->callback(
        [&context, number, user, allowPasswordStdin] { runLogAllow(context, *number, *user, *allowPasswordStdin); });
    log->add_subcommand("clear", "Empty the access log")->callback([&context] { runLogClear(context); });
}

} // namespace vx::cli
