// varnex filelock start | stop | status | check | load | table | protect | scan | log | exempt
// Starts and stops the machine's FILELOCK driver and talks to it through DevIo, as the guard and
// the administration program do.
#include "tools/varnex/CommandContext.h"

#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "core/FileLockControl.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/PrivilegeLine.h"
#include "platform/Process.h"
#include "platform/ProgramImage.h"

#include <CLI/CLI.hpp>

#include <array>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include <pwd.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vx::cli {
namespace {

using namespace filelock;

constexpr const char* kNotRunning = "the FILELOCK driver is not running (start it with: varnex filelock start)";

// True when machine.ini is there but not to be read by this caller: the session side of a machine
// whose line is drawn.
bool configBarred(Machine& machine)
{
    return ::access(machine.configFile().c_str(), R_OK) != 0 && errno == EACCES;
}

// Command-line text is UTF-8, while the driver's paths, process names and rule lines are
// Windows-1252. In "C:\Büro" the two bytes C3 BC become the single byte FC. A text that does not
// convert ends the command here, before anything is sent.
std::string fromArgument(const std::string& utf8)
{
    std::string text;
    if (!cp1252::fromUtf8(utf8, text))
        throw Error("not a Windows-1252 text: " + utf8);
    return text;
}

// What a call of `code` that did not succeed says: the driver failed it, refused the caller the
// `action` the code takes (only the privileged side may), or is not running.
Error callFault(DeviceCall call, std::uint32_t code, std::string_view action)
{
    if (call == DeviceCall::Refused)
        return Error(privilegedSideOnly(action));
    if (call == DeviceCall::Failed)
        return Error("the FILELOCK driver refused the call (control code " + std::to_string(code) + ")");
    return Error(kNotRunning);
}

// One call to the running driver; throws with a clear message when it does not succeed.
std::string callDriver(Machine& machine, std::uint32_t code, const std::string& input, std::uint32_t outputSize,
                       std::string_view action)
{
    std::string output;
    const DeviceCall call = DevIo(machine).control(kFileLockDevice, code, input, outputSize, output);
    if (call != DeviceCall::Succeeded)
        throw callFault(call, code, action);
    return output;
}

void runStart(CommandContext& context)
{
    const DriverStart start = startDriver(context.existingMachine(), DriverDaemon::FileLock);
    if (start.alreadyRunning) {
        std::cout << "The FILELOCK driver is already running.\n";
        return;
    }
    if (!start.note.empty())
        std::cerr << "vxfilelockd: " << start.note << (start.note.ends_with('\n') ? "" : "\n");
    std::cout << "The FILELOCK driver is running.\n";
}

void runStop(CommandContext& context)
{
    if (!stopDriver(context.existingMachine(), DriverDaemon::FileLock, std::chrono::seconds(5))) {
        std::cout << "The FILELOCK driver is not running.\n";
        return;
    }
    std::cout << "The FILELOCK driver has stopped.\n";
}

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

// The machine's drive folders whose view answers "not connected": its driver died.
std::vector<std::string> deadViews(Machine& machine)
{
    std::vector<std::string> dead;
    const DriveTable& drives = machine.files().drives();
    for (const Drive& drive : drives.drives()) {
        // A network drive's files lie in the folder of its share, the other drives' files in the
        // folder of their letter, so the view has to be looked for in a different place for each
        // kind.
        std::filesystem::path folder = drive.type == DriveType::Remote ? drives.shareFolder(drive.server, drive.share)
                                                                       : drives.driveFolder(drive.letter);
        struct statfs st {};
        // ENOTCONN is what a FUSE mount answers once the process serving it is gone. Other errors,
        // such as a folder that does not exist, say nothing about a view and are passed over.
        if (::statfs(folder.c_str(), &st) != 0 && errno == ENOTCONN)
            dead.push_back(std::string(1, drive.letter) + ":");
    }
    return dead;
}

// Why no driver answers: it is not running, and perhaps the view of one that died is left behind.
Error notRunning(Machine& machine)
{
    std::vector<std::string> dead = deadViews(machine);
    if (dead.empty())
        return Error(kNotRunning);
    std::string drives;
    for (const std::string& drive : dead)
        drives += " " + drive;
    return Error("the FILELOCK driver is not running, and its view is left behind: the drives" + drives +
                 " answer \"not connected\" (varnex filelock start clears them and serves again)");
}

// The machine's line as PrivilegeLine tells it. Where it is drawn, machine.ini, which names the
// session side, is the privileged side's alone: a caller the driver answered that cannot read it
// is that session side.
std::string sidesOf(Machine& machine)
{
    try {
        return PrivilegeLine::of(machine).describe();
    } catch (const Error& e) {
        if (configBarred(machine)) {
            const passwd* caller = ::getpwuid(::geteuid());
            return "the session side runs as " + (caller ? std::string(caller->pw_name) : "this user") + " (uid " +
                   std::to_string(::geteuid()) + "), who calls here and may not read machine.ini";
        }
        return std::string("not to be told: ") + e.what();
    }
}

void runStatus(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    std::string output;
    // Asked first: the driver's lock file, which would say it runs, is the privileged side's.
    const DeviceCall call = DevIo(machine).control(kFileLockDevice, kStatus, {}, kStatusSize, output);
    if (call == DeviceCall::NoDevice)
        throw notRunning(machine);
    if (call != DeviceCall::Succeeded)
        throw callFault(call, kStatus, "ask for the driver's status");
    DriverStatus status;
    ParseError fault;
    if (!unpackStatus(output, status, fault))
        throw Error("the FILELOCK driver gave a malformed status: " + fault.describe());
    std::cout << "FILELOCK driver: running (process " << status.pid << ")\n"
              << "Protection: " << onOff(status.protection) << "\n"
              << "Scan mode: " << onOff(status.scanMode) << "\n"
              << "Access log: " << onOff(status.logSwitch) << ", "
              << (status.logPath.empty() ? "no file given" : cp1252::toUtf8(status.logPath)) << "\n"
              << "Rule table: " << status.lines << " lines"
              << (status.tableHash.empty() ? "" : ", hash " + status.tableHash) << "\n"
              << "Exempt processes: " << status.processes << "\n"
              << "View: " << (status.view.empty() ? "not mounted" : "mounted over " + status.view) << "\n"
              << "Decisions: " << status.allowed << " allowed, " << status.refused << " refused, " << status.hidden
              << " hidden\n"
              << "Sides: " << sidesOf(machine) << "\n";
}

// Filled by the command-line parser and read by runCheck afterwards. The values set here hold when
// the option is not given: the acting process is EXPLORER and the question is not treated as a
// real access.
struct CheckOptions {
    std::string path;
    std::string operation;
    std::string process = "EXPLORER";
    bool record = false;
};

// An absolute machine path in its normal form; the network form "/A\B" passes as it is.
std::string machinePath(const std::string& argument)
{
    std::string text = fromArgument(argument);
    // Only a single leading slash marks the form that skips parsing. A text beginning with two
    // slashes goes on to parseWinPath like the drive and share forms.
    if (text.starts_with('/') && !text.starts_with("//"))
        return text;
    WinPath path;
    if (parseWinPath(text, path) != WinError::Success)
        throw Error("not an absolute machine path: " + argument + " (give C:\\... or \\\\SERVER\\SHARE\\...)");
    return path.text();
}

// The exit status of check tells the decision, as db check's tells a match: 0 allow, 1 refuse, 3 hide.
constexpr int kExitHide = 3;

// Follows the enforced verdict. The return after the switch catches a value outside the three
// named ones and treats it as a refusal, so an unexpected answer never reads as allowed.
int exitCodeOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Allow:
        return kExitOk;
    case Verdict::Refuse:
        return kExitFailure;
    case Verdict::Hide:
        return kExitHide;
    }
    return kExitFailure;
}

// Whether the view decides `operation` on a link itself rather than where it leads: a rename, a
// deletion and a listing name the link's own entry; everything else opens or changes its target.
bool actsOnTheLinkItself(Operation operation)
{
    using enum Operation;
    return operation == RenFi || operation == DelFi || operation == DelFo || operation == List;
}

// The host place of an entry with every link resolved, its last name too unless `keepLastLink`.
std::filesystem::path realPlace(const std::filesystem::path& host, bool keepLastLink, std::error_code& error)
{
    if (keepLastLink && std::filesystem::is_symlink(host, error))
        return std::filesystem::weakly_canonical(host.parent_path(), error) / host.filename();
    return std::filesystem::weakly_canonical(host, error);
}

// The path at the place a host link inside the machine's drives leads to ("C:\OPEN" a link to
// "C:\GESPERRT" gives "C:\GESPERRT\..."), as the view decides it; the path itself when it holds
// no link or leads out of the drives. A link as the last name stays where it is with `keepLastLink`.
// The session side of a machine may not read its drive table (machine.ini): the path stays too.
std::string followHostLinks(Machine& machine, const std::string& path, bool keepLastLink)
{
    if (path.starts_with('/') || configBarred(machine))
        return path;
    HostEntry entry;
    if (machine.files().hostPath(path, entry) != WinError::Success)
        return path;
    std::error_code error;
    std::filesystem::path real = realPlace(entry.host, keepLastLink, error);
    if (error)
        return path;
    const DriveTable& drives = machine.files().drives();
    for (const Drive& drive : drives.drives()) {
        std::filesystem::path root = std::filesystem::weakly_canonical(
            drive.type == DriveType::Remote ? drives.shareFolder(drive.server, drive.share)
                                            : drives.driveFolder(drive.letter),
            error);
        std::filesystem::path below = real.lexically_relative(root);
        if (error || below.empty() || *below.begin() == "..")
            continue;
        std::string result = std::string(1, drive.letter) + ":";
        for (const std::filesystem::path& part : below) {
            std::string name;
            if (part == "." || !cp1252::fromUtf8(part.string(), name))
                continue;
            result += "\\" + name;
        }
        return result.size() == 2 ? result + "\\" : result;
    }
    return path;
}

// DenEx refuses the starts the view can tell from a read; a file that may still be read runs by
// other routes (an interpreter reading it, a copy elsewhere, a program started from memory).
bool leavesStartsByReading(const RuleLine& line)
{
    return (line.mask & rights::DenEx) && !(line.mask & (rights::RdFi | rights::OpFi));
}

void warnOfStartsByReading(const RuleLine& line)
{
    std::cerr << "varnex: warning: " << cp1252::toUtf8(ruleLineText(line))
              << " refuses starting programs (DenEx) but leaves them readable (RdFi): a file that can be read still "
                 "runs through an interpreter (sh FILE, python3 FILE), as a copy elsewhere or from memory; add RdFi "
                 "to keep it from running\n";
}

int runCheck(CommandContext& context, const CheckOptions& options)
{
    DecideRequest request;
    if (!parseOperation(options.operation, request.operation))
        throw CLI::ValidationError("OPERATION", "unknown operation " + options.operation +
                                                    " (DelFi MkFi OpFi RenFi WrFi RdFi ChAt ConFo OptFo DelFo MkFo "
                                                    "OpFo Exec List)");
    request.path =
        followHostLinks(context.existingMachine(), machinePath(options.path), actsOnTheLinkItself(request.operation));
    request.process = fromArgument(options.process);
    request.asAccess = options.record;
    std::string output =
        callDriver(context.existingMachine(), kDecide, packDecideRequest(request), kDecideAnswerSize,
                   options.record ? "record an attempted access in the access log" : "ask the driver for a decision");
    DecideAnswer answer;
    ParseError fault;
    if (!unpackDecideAnswer(output, answer, fault))
        throw Error("the FILELOCK driver gave a malformed answer: " + fault.describe());
    std::cout << verdictName(answer.enforced) << "\n";
    if (answer.line >= 0)
        std::cout << cp1252::toUtf8(ruleLineText(answer.decidingLine)) << " (line " << answer.line + 1 << ")\n";
    else
        std::cout << "(" << reasonText(answer.reason) << ")\n";
    if (answer.enforced != answer.ruling)
        std::cout << "scan mode: the rules say " << verdictName(answer.ruling) << "\n";
    if (answer.logged)
        std::cout << "logged\n";
    const bool aboutStarts = request.operation == Operation::Exec || request.operation == Operation::RdFi;
    if (answer.line >= 0 && aboutStarts && leavesStartsByReading(answer.decidingLine))
        warnOfStartsByReading(answer.decidingLine);
    return exitCodeOf(answer.enforced);
}

// The rights a rule line may name instead of its hexadecimal mask ("OpFi,RdFi|C:\X|*.*").
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 15> kRightsNames{{
    {"DelFi", rights::DelFi},
    {"MkFi", rights::MkFi},
    {"OpFi", rights::OpFi},
    {"RenFi", rights::RenFi},
    {"WrFi", rights::WrFi},
    {"RdFi", rights::RdFi},
    {"ChAt", rights::ChAt},
    {"ConFo", rights::ConFo},
    {"OptFo", rights::OptFo},
    {"DelFo", rights::DelFo},
    {"MkFo", rights::MkFo},
    {"OpFo", rights::OpFo},
    {"SubFo", rights::SubFo},
    {"DenEx", rights::DenEx},
    {"Hide", rights::Hide},
}};

// Exactly eight digits are needed. "0000B07F" is a mask, while "B07F" is taken for a rights name
// and then refused as unknown. No list of names can be mistaken for a mask, since each name holds
// a letter beyond F and the separators are not digits.
bool isHexMask(std::string_view text)
{
    return text.size() == 8 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// "OpFi,RdFi" (names without regard to case, separated by "," or "+") as a mask with the rule
// marker set. False for an unknown or empty name.
bool maskOfNames(std::string_view names, std::uint32_t& mask)
{
    mask = rights::Marker;
    while (true) {
        // For "OpFi,RdFi" the separator is at 4, so "OpFi" is looked up and five characters are
        // dropped; "RdFi" then has no separator and ends the loop. "OpFi," leaves an empty name
        // and fails. Blanks are not trimmed, so "OpFi, RdFi" fails at " RdFi".
        std::size_t end = names.find_first_of(",+");
        std::string_view name = names.substr(0, end);
        bool known = false;
        for (const auto& [text, bit] : kRightsNames)
            if (cp1252::equalsIgnoreCase(text, name)) {
                mask |= bit;
                known = true;
            }
        // The mask may already hold the bits of earlier names at this point, so a caller must not
        // use it after a false result.
        if (!known)
            return false;
        if (end == std::string_view::npos)
            return true;
        names.remove_prefix(end + 1);
    }
}

// One line of a rules file: MASK|FOLDER|PATTERN with the mask in hexadecimal or as names.
bool readRuleLine(const std::string& bytes, RuleLine& line)
{
    std::size_t bar = bytes.find('|');
    if (bar == std::string::npos)
        return false;
    std::string_view mask = std::string_view(bytes).substr(0, bar);
    // A line with a hexadecimal mask goes to the parser unchanged. In both forms an empty folder
    // is refused.
    if (isHexMask(mask))
        return parseRuleLine(bytes, line) && !line.folder.empty();
    std::uint32_t named = 0;
    // The parser reads hexadecimal masks only, so the names are swapped for a fixed one:
    // "OpFi|C:\X|*.*" is parsed as "00008000|C:\X|*.*". This way both forms share the same checks
    // of folder and pattern, and the real mask is put in afterwards.
    if (!maskOfNames(mask, named) || !parseRuleLine("00008000" + bytes.substr(bar), line) || line.folder.empty())
        return false;
    line.mask = named;
    return true;
}

void runLoad(CommandContext& context, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Error("cannot read " + file);
    std::vector<RuleLine> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.ends_with('\r'))
            text.pop_back();
        if (text.empty())
            continue;
        RuleLine line;
        std::string bytes;
        if (!cp1252::fromUtf8(text, bytes))
            bytes = text; // already Windows-1252
        if (!readRuleLine(bytes, line))
            throw Error(file + ", line " + std::to_string(number) +
                        ": not a rule line MASK|FOLDER|PATTERN (MASK: eight hexadecimal digits, or rights names such "
                        "as OpFi,RdFi,SubFo)");
        lines.push_back(std::move(line));
    }
    std::string packed;
    std::vector<RuleLine> check;
    ParseError fault;
    if (!packRuleTable(lines, packed) || !unpackRuleTable(packed, check, fault))
        throw Error(file + ": the table cannot be sent: " + fault.describe());
    callDriver(context.existingMachine(), kSetRuleTable, packed, 0, "send a rule table");
    std::cout << "Sent " << lines.size() << " lines (" << packed.size() << " bytes).\n";
    for (const RuleLine& line : lines)
        if (leavesStartsByReading(line))
            warnOfStartsByReading(line);
}

void runTable(CommandContext& context)
{
    std::string output;
    switch (const DeviceCall call = DevIo(context.existingMachine()).readRuleTable(output)) {
    case DeviceCall::Succeeded:
        break;
    case DeviceCall::Failed:
        throw Error("the FILELOCK driver refused to give its table");
    case DeviceCall::Refused:
    case DeviceCall::NoDevice:
        throw callFault(call, kGetRuleTable, "read the rule table");
    }
    std::vector<RuleLine> lines;
    ParseError fault;
    if (!unpackRuleTable(output, lines, fault))
        throw Error("the FILELOCK driver gave a malformed table: " + fault.describe());
    for (const RuleLine& line : lines)
        std::cout << cp1252::toUtf8(ruleLineText(line)) << "\n";
}

// Takes the two words in lower case only; "ON" or "1" is a usage error. The exception comes while
// the call's input is still being built, so a wrong word never reaches the driver.
bool parseOnOff(const std::string& value)
{
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    throw CLI::ValidationError("SWITCH", "give on or off, not " + value);
}

void runProtect(CommandContext& context, const std::string& value)
{
    // As the guard switches: code 55 first, then code 50 with the same value.
    std::string on = packSwitch(parseOnOff(value));
    const std::string action = "switch protection " + value;
    callDriver(context.existingMachine(), kAnnounceProtection, on, 0, action);
    callDriver(context.existingMachine(), kSetProtection, on, 0, action);
    std::cout << "Protection " << value << ".\n";
}

void runLog(CommandContext& context, const std::string& value)
{
    if (value == "on" || value == "off")
        callDriver(context.existingMachine(), kSetLogSwitch, packSwitch(parseOnOff(value)), 0,
                   "switch the access log " + value);
    else
        callDriver(context.existingMachine(), kSetLogPath, packLogPath(cp1252::toUpper(machinePath(value))), 0,
                   "move the access log");
    std::cout << "Access log " << value << ".\n";
}

void runExempt(CommandContext& context, const std::vector<std::string>& names)
{
    std::vector<std::string> converted;
    for (const std::string& name : names)
        converted.push_back(fromArgument(name));
    std::string packed;
    if (!packProcessList(converted, packed) || packed.size() > kProcessListBufferSize)
        throw Error("the process list cannot be sent (empty names, or more than 2,049 bytes)");
    callDriver(context.existingMachine(), kSetProcessList, packed, 0, "send the exempt processes");
    std::cout << converted.size() << " exempt processes.\n";
}

} // namespace

void addFileLockCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* filelock = app.add_subcommand("filelock", "Start, stop and ask the machine's FILELOCK driver");
    filelock->require_subcommand(1);

    filelock
        ->add_subcommand("start", "Start the FILELOCK driver of the machine (clears a view left by a driver "
                                  "that died, and comes back with the state the last one kept)")
        ->callback([&context] { runStart(context); });
    filelock->add_subcommand("stop", "Stop the FILELOCK driver of the machine")->callback([&context] {
        runStop(context);
    });
    filelock
        ->add_subcommand("status", "Show whether the driver runs, what it holds, where its view is mounted, "
                                   "how many decisions it made and the machine's sides (its privilege line)")
        ->callback([&context] { runStatus(context); });

    auto check = std::make_shared<CheckOptions>();
    CLI::App* checkCommand = filelock->add_subcommand(
        "check", "Ask the driver how it decides an access: prints allow, refuse or hide and the deciding line");
    checkCommand->add_option("PATH", check->path, "Machine path (C:\\..., \\\\SERVER\\SHARE\\..., N:\\...)")
        ->required();
    checkCommand
        ->add_option("OPERATION", check->operation,
                     "DelFi MkFi OpFi RenFi WrFi RdFi ChAt ConFo OptFo "
                     "DelFo MkFo OpFo Exec List")
        ->required();
    checkCommand->add_option("--process", check->process, "Name of the process that acts (default: EXPLORER)");
    checkCommand->add_flag("--record", check->record, "Treat it as an attempted access: a refusal is logged");
    checkCommand->footer("Exit status: 0 allow, 1 refuse (or the question failed), 3 hide.");
    checkCommand->callback([&context, check] { context.exitCode = runCheck(context, *check); });

    auto file = std::make_shared<std::string>();
    CLI::App* load = filelock->add_subcommand(
        "load", "Send a rule table from a file of MASK|FOLDER|PATTERN lines; MASK is eight hexadecimal digits or "
                "rights names joined by commas (DelFi MkFi OpFi RenFi WrFi RdFi ChAt ConFo OptFo DelFo MkFo OpFo "
                "SubFo DenEx Hide): 0000B07F or DelFi,MkFi,OpFi,RenFi,WrFi,RdFi,ChAt,SubFo,DenEx");
    load->add_option("FILE", *file, "Rule lines, one a line")->required();
    load->callback([&context, file] { runLoad(context, *file); });

    filelock->add_subcommand("table", "Print the rule table the driver holds")->callback([&context] {
        runTable(context);
    });

    auto value = std::make_shared<std::string>();
    CLI::App* protect = filelock->add_subcommand("protect", "Switch protection on or off");
    protect->add_option("SWITCH", *value, "on or off")->required();
    protect->callback([&context, value] { runProtect(context, *value); });

    CLI::App* scan = filelock->add_subcommand("scan", "Switch scan mode on or off");
    scan->add_option("SWITCH", *value, "on or off")->required();
    scan->callback([&context, value] {
        callDriver(context.existingMachine(), kSetScanMode, packSwitch(parseOnOff(*value)), 0,
                   "switch scan mode " + *value);
        std::cout << "Scan mode " << *value << ".\n";
    });

    CLI::App* log = filelock->add_subcommand("log", "Give the access log's path, or switch the log on or off");
    log->add_option("PATH_OR_SWITCH", *value, "A machine path such as C:\\VXLOG.LOG, or on or off")->required();
    log->callback([&context, value] { runLog(context, *value); });

    auto names = std::make_shared<std::vector<std::string>>();
    CLI::App* exempt = filelock->add_subcommand("exempt", "Send the exempt process names");
    exempt->add_option("NAME", *names, "Process names (MPREXE, ...)");
    exempt->callback([&context, names] { runExempt(context, *names); });
}

} // namespace vx::cli
