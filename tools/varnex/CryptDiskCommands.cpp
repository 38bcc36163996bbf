// varnex cryptdisk start | stop | status | create | open | close | list | check | settings
// Starts and stops the machine's CRYPTDSK driver and sends it the records the administration
// program and the guard send, through DevIo. Key texts come from standard input, never from the
// command line, and are never printed.
#include "tools/varnex/CommandContext.h"

#include "admin/KryptDisk.h"
#include "core/CryptDiskClient.h"
#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <fstream>
#include <iostream>

#include <unistd.h>

namespace vx::cli {
namespace {

using namespace cryptdisk;

// A call of a code: what it does, as a refusal of the caller names it ("open a crypto disk"), and
// what a failure of it says.
struct Call {
    std::uint32_t code;
    std::string action;
    std::string failure;
};

// One call to the running driver; throws with a clear message when it is not running, fails or
// refuses the caller.
std::string callDriver(Machine& machine, const Call& call, const std::string& input, std::uint32_t outputSize)
{
    std::string output;
    // Success returns and two cases throw from inside the switch, so NoDevice is what reaches the
    // throw below it. The length of the answer is not checked here: a caller that reads its bytes
    // checks first, as runCheck does.
    switch (DevIo(machine).control(kCryptDiskDevice, call.code, input, outputSize, output)) {
    case DeviceCall::Succeeded:
        return output;
    case DeviceCall::Failed:
        throw Error(call.failure + " (the driver's log, run/CRYPTDSK.log, says why)");
    case DeviceCall::Refused:
        throw Error(privilegedSideOnly(call.action));
    case DeviceCall::NoDevice:
        break;
    }
    throw Error("the CRYPTDSK driver is not running (start it with: varnex cryptdisk start)");
}

// The defaults are repeated in the help texts of addCryptDiskCommands; change both together.
struct StartOptions {
    unsigned kdfMilliseconds = 500;
    std::string kdf = "argon2id";
};

void runStart(CommandContext& context, const StartOptions& options)
{
    const DriverStart start =
        startDriver(context.existingMachine(), DriverDaemon::CryptDisk,
                    {"--kdf", options.kdf, "--kdf-milliseconds", std::to_string(options.kdfMilliseconds)});
    // A driver that runs already counts as success: the exit code stays 0 and just the text
    // differs.
    std::cout << (start.alreadyRunning ? "The CRYPTDSK driver is already running.\n"
                                       : "The CRYPTDSK driver is running.\n");
}

void runStop(CommandContext& context)
{
    // False is taken as nothing to stop, not as an error, so a script may stop twice and still get
    // exit code 0.
    if (!stopDriver(context.existingMachine(), DriverDaemon::CryptDisk, std::chrono::seconds(30))) {
        std::cout << "The CRYPTDSK driver is not running.\n";
        return;
    }
    std::cout << "The CRYPTDSK driver has stopped; every disk is closed.\n";
}

// Asks the driver for its list and unpacks it. A list that cannot be unpacked throws, so a caller
// never shows a part of it as the whole; an empty list is a valid answer.
std::vector<OpenDisk> openDisks(Machine& machine)
{
    std::string output =
        callDriver(machine, {kList, "list the open disks", "the driver gave no list"}, {}, kOpenDiskListSize);
    std::vector<OpenDisk> disks;
    ParseError fault;
    if (!unpackOpenDiskList(output, disks, fault))
        throw Error("the CRYPTDSK driver gave a malformed list: " + fault.describe());
    return disks;
}

void printList(const std::vector<OpenDisk>& disks)
{
    if (disks.empty())
        std::cout << "No disk is open.\n";
    for (const OpenDisk& disk : disks) {
        // Name and container are Windows-1252 and are converted for the terminal. The size is cut
        // to whole MiB: 5767168 bytes (5.5 MiB) show as 5.
        std::cout << cp1252::toUtf8(disk.name) << " " << AlgorithmNameOf(disk) << " " << disk.size / (1024 * 1024)
                  << " MiB " << cp1252::toUtf8(disk.container) << "\n";
    }
}

void runStatus(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    // Asked at once: the driver's lock file, which would say it runs, is the privileged side's.
    std::string busy;
    // Calls DevIo itself rather than through callDriver, which would turn a missing driver into an
    // error. For this command that is a normal answer with exit code 0.
    const DeviceCall call = DevIo(machine).control(kCryptDiskDevice, kBusy, {}, 4, busy);
    if (call == DeviceCall::NoDevice) {
        std::cout << "CRYPTDSK driver: not running\n";
        return;
    }
    if (call != DeviceCall::Succeeded)
        throw Error("the CRYPTDSK driver gave no state");
    // Four bytes that begin with 1, such as 01 00 00 00, read as busy, anything else as idle.
    std::cout << "CRYPTDSK driver: running, " << (busy.size() == 4 && busy[0] == 1 ? "busy" : "idle") << "\n";
    // A second call, so the driver may have ended since the first; openDisks then throws although
    // "running" is already printed.
    printList(openDisks(machine));
}

// The key text: one line of standard input, or a prompt without echo at a terminal.
std::string readKeyText()
{
    // The prompt goes to standard error, which leaves standard output to the command's result;
    // piped input gets no prompt.
    if (::isatty(STDIN_FILENO))
        std::cerr << "Key text: " << std::flush;
    std::string key;
    std::getline(std::cin, key);
    // getline removes the LF alone. A line piped in with CR LF would otherwise carry the CR into
    // the key, and the same text typed at a terminal would be a different key.
    if (!key.empty() && key.back() == '\r')
        key.pop_back();
    // An empty line and the end of input both end here, so no disk is made or opened with an empty
    // key.
    if (key.empty())
        throw Error("no key text on standard input");
    if (key.size() > 63)
        throw Error("a key text has at most 63 characters");
    return machineText(key);
}

// The result is the position in kAlgorithmNames, and that number goes into the request.
// runSettings uses the same table to turn a stored number into a name, so the order of the names
// matters.
int algorithmIndex(const std::string& name)
{
    for (std::size_t i = 0; i < kAlgorithmNames.size(); ++i)
        if (cp1252::equalsIgnoreCase(name, kAlgorithmNames[i]))
            return static_cast<int>(i);
    throw CLI::ValidationError("--algorithm", "give 3DES, Quillon or Blowfish, not " + name);
}

// As the administration program and the guard choose it: the last letter the machine does not use.
char driveLetter(Machine& machine, const std::string& option)
{
    // "R", "r" and "R:" all give 'R'; "RS" and "R:\" are turned away. A letter given by the user
    // is not compared here with those in use; that search is for the default alone.
    if (!option.empty()) {
        if (option.size() > 2 || (option.size() == 2 && option[1] != ':') || !std::isalpha(option[0]))
            throw CLI::ValidationError("--letter", "give a drive letter such as R or R:");
        return static_cast<char>(std::toupper(option[0]));
    }
    if (const char letter = HighestFreeDriveLetter(machine); letter != 0)
        return letter;
    throw Error("every drive letter is in use");
}

// One object serves create, open and check; sizeMiB and label are used by create alone.
struct DiskOptions {
    std::string path;
    std::string algorithm = "Blowfish";
    std::string letter;
    std::string label = "VARNEX";
    unsigned sizeMiB = 5;
};

// The key text from standard input, then the request of the options.
void requestFor(Machine& machine, const DiskOptions& options, DiskRequest& request)
{
    // Fills what the three commands have in common. Label and size stay as DiskRequest sets them,
    // and runCreate adds them afterwards.
    request.key = readKeyText();
    request.letter = driveLetter(machine, options.letter);
    request.algorithm = algorithmIndex(options.algorithm);
    request.path = machineText(options.path);
}

// One call with the request packed; throws as callDriver does, or when the record cannot hold it.
std::string callWithRequest(Machine& machine, const Call& call, const DiskRequest& request, std::uint32_t outputSize)
{
    PackedRequest packed;
    // Values that do not fit are refused rather than cut short: a shortened path would name
    // another container.
    if (!packRequest(request, packed))
        throw Error("the disk record cannot hold these values (a label of at most 14 characters, a path of at "
                    "most 255)");
    return callDriver(machine, call, packed.bytes(), outputSize);
}

void runCreate(CommandContext& context, const DiskOptions& options)
{
    Machine& machine = context.existingMachine();
    // Checked before the key is asked for. The upper bound also keeps the multiplication below
    // within 32 bits: 2000 MiB are 2097152000 bytes, while 4096 MiB would wrap to 0.
    if (options.sizeMiB < 1 || options.sizeMiB > 2000)
        throw CLI::ValidationError("--size", "the size is 1 to 2000 MiB");
    DiskRequest request;
    requestFor(machine, options, request);
    request.sizeBytes = options.sizeMiB * 1024u * 1024u;
    request.label = machineText(options.label);
    HostEntry entry;
    // Success means that the path leads to a place on the host, not that a file is there;
    // entry.exists tells that.
    if (machine.files().hostPath(request.path, entry) != WinError::Success)
        throw Error("the container path leads nowhere: " + options.path);
    // Must come before the stream below, which would empty an existing container. It is also why
    // the catch may delete the file: by then it is one this command made.
    if (entry.exists)
        throw Error(options.path + " exists already; delete it first or open it");
    // As the administration program makes it: a new file of the disk's size.
    {
        // The block closes the stream before the file is resized and handed to the driver.
        std::ofstream file(entry.host, std::ios::binary);
        if (!file)
            throw Error("cannot create " + options.path);
    }
    // Rounds up to a multiple of 512: 1000 would become 1511 / 512 = 2, times 512 = 1024. Whole
    // MiB, as given here, stay as they are: 5 MiB remain 5242880 bytes.
    std::filesystem::resize_file(entry.host, (request.sizeBytes + 511u) / 512u * 512u);
    try {
        callWithRequest(machine, {kCreate, "create a crypto disk", "the driver could not create the disk"}, request, 0);
    } catch (...) {
        // Without this a refused or failed call would leave a file that holds no disk, and the
        // next try would stop at "exists already". The bare throw passes on the driver's error
        // unchanged.
        std::filesystem::remove(entry.host);
        throw;
    }
    std::cout << "Drive " << request.letter << ": created and open.\n";
}

void runOpen(CommandContext& context, const DiskOptions& options)
{
    Machine& machine = context.existingMachine();
    DiskRequest request;
    requestFor(machine, options, request);
    callWithRequest(machine,
                    {kOpen, "open a crypto disk",
                     "the driver could not open the disk (wrong key or algorithm, damaged, or already open)"},
                    request, 0);
    // Printed from the request and not from the options, since the letter may have been chosen by
    // driveLetter.
    std::cout << "Drive " << request.letter << ": open.\n";
}

void runClose(CommandContext& context, const std::string& letterOption)
{
    // Unlike in driveLetter an empty letter is an error here: the default there is a free letter,
    // which has no disk to close.
    if (letterOption.empty() || letterOption.size() > 2 || !std::isalpha(letterOption[0]))
        throw CLI::ValidationError("LETTER", "give a drive letter such as R or R:");
    char letter = static_cast<char>(std::toupper(letterOption[0]));
    callDriver(context.existingMachine(),
               {kClose, "close a crypto disk", std::string("drive ") + letter + ": is not open or still in use"},
               closeInput(letter), 0);
    std::cout << "Drive " << letter << ": closed.\n";
}

void runCheck(CommandContext& context, const DiskOptions& options)
{
    Machine& machine = context.existingMachine();
    DiskRequest request;
    requestFor(machine, options, request);
    std::string report = callWithRequest(
        machine, {kCheck, "check a crypto disk", "the driver could not check the disk (wrong key, or open)"}, request,
        kCheckReportSize);
    // Has to come before the two reads below: report[0] needs a byte, and substr(4) throws
    // out_of_range on a shorter string.
    if (report.size() < 4)
        throw Error("the CRYPTDSK driver gave a malformed report");
    int status = static_cast<unsigned char>(report[0]);
    // The text starts after a head of four bytes and is printed as the driver gave it, with no
    // line end added.
    std::cout << report.substr(4);
    // Exit code 1 here means that the check ran and gave a status other than 0. A check that could
    // not be done has thrown before this.
    context.exitCode = status == 0 ? kExitOk : kExitFailure;
}

// The disk's product settings as the Cryptography page stored them; never the password or a key.
void runSettings(CommandContext& context)
{
    // Reads the registry and never calls the driver, so it also answers while the driver is
    // stopped.
    Machine& machine = context.existingMachine();
    TextCipher cipher(context.settings().LineKey, true);
    kryptdisk::DiskSettings disk;
    kryptdisk::ReadDiskSettings(machine.registry(), cipher, disk);
    // An empty folder is the sign that no disk was set up; that is an answer and not a failure, so
    // the exit code stays 0.
    if (disk.folder.empty()) {
        std::cout << "No crypto disk is set up.\n";
        return;
    }
    RegValue key;
    // A value that is present but empty counts as no key. The status is tested first, so the data
    // is looked at just after a successful read.
    const bool keyStored = machine.registry().readValue(RegRoot::LocalMachine, product::kKey, product::kDiskLetter,
                                                        key) == RegStatus::Ok &&
                           !key.data.empty();
    std::cout << "Container: " << cp1252::toUtf8(ContainerPath(disk.folder)) << "\n"
              << "Label: " << cp1252::toUtf8(disk.label) << "\n"
              << "Size: " << disk.sizeMiB << " MiB\n"
              << "Algorithm: " << kAlgorithmNames[static_cast<std::size_t>(disk.algorithm)] << "\n"
              << "Password: " << (disk.password.empty() ? "none" : "set") << "\n"
              << "Key: " << (keyStored ? "stored" : "none") << "\n";
}

// CLI11 keeps references to the fields and writes them while parsing, so `options` must live until
// then. Without withSize the command does not know --size and --label at all.
void addDiskOptions(CLI::App* command, DiskOptions& options, bool withSize)
{
    command->add_option("PATH", options.path, "The container's machine path, such as C:\\DATEN\\Varnex.cry")
        ->required();
    command->add_option("--algorithm", options.algorithm, "3DES, Quillon or Blowfish (default)");
    command->add_option("--letter", options.letter, "Drive letter (default: the last one the machine does not use)");
    if (withSize) {
        command->add_option("--size", options.sizeMiB, "Size in MiB, 1 to 2000 (default 5)");
        command->add_option("--label", options.label, "Volume label, at most 14 characters (default VARNEX)");
    }
}

} // namespace

void addCryptDiskCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* cryptdisk =
        app.add_subcommand("cryptdisk", "Start, stop and use the machine's CRYPTDSK driver (encrypted drives)");
    // Exactly one sub-command runs per call, which is why several of them can share one options
    // object.
    cryptdisk->require_subcommand(1);

    // This function returns before the command line is parsed. The callback's copy of the shared
    // pointer keeps the options alive until then; `context` is held by reference and must outlive
    // `app`.
    auto start = std::make_shared<StartOptions>();
    CLI::App* startCommand = cryptdisk->add_subcommand("start", "Start the CRYPTDSK driver of the machine");
    // Another name is refused while parsing, before runStart could hand it to the driver.
    startCommand->add_option("--kdf", start->kdf, "Key derivation of new disks: argon2id (default) or pbkdf2")
        ->check(CLI::IsMember({"argon2id", "pbkdf2"}));
    startCommand->add_option("--kdf-milliseconds", start->kdfMilliseconds,
                             "Time the key derivation of a new disk takes (default 500)");
    startCommand->callback([&context, start] { runStart(context, *start); });
    cryptdisk->add_subcommand("stop", "Close every disk and stop the driver")->callback([&context] {
        runStop(context);
    });
    cryptdisk->add_subcommand("status", "Show whether the driver runs and which disks are open")->callback([&context] {
        runStatus(context);
    });
    cryptdisk->add_subcommand("list", "List the open disks: letter, algorithm, size, container")->callback([&context] {
        printList(openDisks(context.existingMachine()));
    });

    // Shared by the callbacks of create, open and check, each of which holds its own pointer to
    // it.
    auto disk = std::make_shared<DiskOptions>();
    CLI::App* create = cryptdisk->add_subcommand(
        "create", "Make a new container and its disk and open it (key text on standard input)");
    addDiskOptions(create, *disk, true);
    create->callback([&context, disk] { runCreate(context, *disk); });

    CLI::App* open = cryptdisk->add_subcommand("open", "Open a container as a drive (key text on standard input)");
    addDiskOptions(open, *disk, false);
    open->callback([&context, disk] { runOpen(context, *disk); });

    auto letter = std::make_shared<std::string>();
    CLI::App* close = cryptdisk->add_subcommand("close", "Write everything and close the drive");
    close->add_option("LETTER", *letter, "Drive letter, such as R")->required();
    close->callback([&context, letter] { runClose(context, *letter); });

    cryptdisk->add_subcommand("settings", "Show the disk the administration set up (container, label, size, algorithm)")
        ->callback([&context] { runSettings(context); });

    CLI::App* check = cryptdisk->add_subcommand(
        "check", "Check a closed container's file system without changing it (key text on standard input)");
    addDiskOptions(check, *disk, false);
    check->callback([&context, disk] { runCheck(context, *disk); });
}

} // namespace vx::cli
