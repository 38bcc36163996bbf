// varnex cpl list | set | check: the Control Panel entries an account keeps, listed and written as
// the Control panel page does, and the check of a CPL.inf file.
#include "tools/varnex/CommandContext.h"

#include "core/ProfileStore.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "pages/ControlPanelEntries.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Session.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace vx::cli {
namespace {

constexpr const char* kCplFooter =
    "\nThe entries are the applets (*.CPL, upper case) of the system folder, \"password.cpl\" never,\n"
    "and the Control Panel's name-space extensions (their registry key names). An account keeps the\n"
    "entries its NoCPL list names; every other entry is taken out of its Control Panel.\n"
    "Captions come from the applets' version information and from CPL.inf in the program folder,\n"
    "in the machine's language.\n";

// The backslash is added here so that callers can append a file name directly: C:\VX becomes
// C:\VX\. An unset folder stays empty instead of turning into a lone backslash, which would mean
// the root.
std::string programFolderOf(Machine& machine)
{
    const std::string folder = machine.programFolder();
    return folder.empty() ? std::string() : folder + "\\";
}

// Both list and set start here, so set accepts exactly the names that list prints. An account list
// that cannot be read stops either command: otherwise set would replace choices it never saw.
ControlPanelListing listing(Machine& machine, const std::string& account)
{
    ControlPanelListing found =
        ListControlPanelEntries(machine, account, controlPanelPageOptions(PageHostKind::Administration));
    if (!found.choiceError.empty())
        throw Error("cannot read the account's list " + found.choiceError + "; nothing was written");
    return found;
}

// Takes the result of SaveControlPanelChoice, so the list is already written when this runs; it
// warns and does not undo. Zero or less means no warning.
void warnAboutLimit(Machine& machine, int excess)
{
    if (excess <= 0)
        return;
    const std::uint16_t language = Session(machine).userDefaultLangId();
    // The texts are in the machine's code page, so the sentence is joined first and converted
    // once. It goes to standard error to keep standard output for the result line.
    std::cerr << "varnex: warning: "
              << cp1252::toUtf8(lang::text(texts::kEntryLimitStart, language) + std::to_string(excess) +
                                lang::text(texts::kEntryLimitEnd, language))
              << "\n";
}

void runList(CommandContext& context, const std::string& user)
{
    Machine& machine = context.existingMachine();
    const std::string account = machineText(user);
    ControlPanelListing found = listing(machine, account);
    const ControlPanelPageOptions options = controlPanelPageOptions(PageHostKind::Administration);
    CplInf inf = CplInf::load(machine.files(), programFolderOf(machine), Session(machine).userDefaultLangId(), options);
    for (const ControlPanelEntry& entry : found.entries) {
        // A caption from CPL.inf wins over the one the listing found; the listing's caption is the
        // fallback.
        const std::string caption = inf.caption(entry.name).value_or(entry.caption);
        std::cout << (entry.kept ? "kept" : "removed") << "\t" << cp1252::toUtf8(entry.name) << "\t"
                  << cp1252::toUtf8(caption) << "\n";
    }
}

// Every name is checked before the single write at the end, so one unknown entry leaves the stored
// list as it was. With no names typed, no flag is set and an empty list is saved, which takes
// every entry out.
void runSet(CommandContext& context, const std::string& user, const std::vector<std::string>& typed)
{
    Machine& machine = context.existingMachine();
    const std::string account = machineText(user);
    requireAccount(machine, account);
    ControlPanelListing found = listing(machine, account);
    // One flag per listed entry, so a name typed twice counts once and the saved order is the
    // listing's. With entries A, B, C and "c a C" typed, the flags become true, false, true; A and
    // C are saved in the listing's spelling and "2 of 3" is reported.
    std::vector<bool> keep(found.entries.size(), false);
    for (const std::string& name : typed) {
        const std::string wanted = machineText(name);
        auto entry = std::find_if(found.entries.begin(), found.entries.end(),
                                  [&](const ControlPanelEntry& e) { return cp1252::equalsIgnoreCase(e.name, wanted); });
        if (entry == found.entries.end())
            throw Error("'" + name + "' is no Control Panel entry of the machine (see varnex cpl list " + user +
                        "); nothing was written");
        keep[static_cast<std::size_t>(entry - found.entries.begin())] = true;
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < found.entries.size(); ++i)
        if (keep[i])
            kept.push_back(found.entries[i].name);
    // The save runs first, as the argument, and its result feeds the warning. The last argument
    // tells whether the machine had entries to choose from, which an empty `kept` cannot show by
    // itself.
    warnAboutLimit(machine, SaveControlPanelChoice(machine.registry(), account, kept, !found.entries.empty()));
    std::cout << "Wrote NoCPL of " << user << ": " << kept.size() << " of " << found.entries.size()
              << " entries kept\n";
}

// Returns the exit code instead of storing it: success for no faults, failure for one or more. A
// file that cannot be read throws, so it is not mistaken for a file without faults.
int runCheck(CommandContext& context, const std::string& file)
{
    std::vector<std::string> lines;
    std::string shown = file;
    if (file.empty()) {
        Machine& machine = context.existingMachine();
        // `shown` is first the machine path in Windows-1252, as the read needs it, and becomes
        // UTF-8 for printing only after the read.
        shown = programFolderOf(machine) + kCplInfName;
        if (WinError e = machine.files().readLines(shown, lines); e != WinError::Success)
            throw Error("cannot read " + cp1252::toUtf8(shown) + ": " + describe(e));
        shown = cp1252::toUtf8(shown);
    } else {
        // A host file is read without touching the machine, so this branch works where none was
        // made. Binary mode hands the bytes to splitLines unchanged.
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw Error("cannot read " + file);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        lines = splitLines(bytes.str());
    }
    const std::vector<CplInfFault> faults = CheckCplInf(lines);
    for (const CplInfFault& fault : faults)
        std::cout << shown << ":" << fault.line << ": " << cp1252::toUtf8(fault.reason) << "\n";
    return faults.empty() ? kExitOk : kExitFailure;
}

} // namespace

void addCplCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* cpl = app.add_subcommand("cpl", "The Control Panel entries an account keeps, and CPL.inf");
    cpl->require_subcommand(1);
    cpl->footer(kCplFooter);

    // CLI11 writes into these strings while parsing, after this function has returned. The
    // callbacks hold shared pointers to keep them alive; `context` is captured by reference and
    // must outlive the parse. list and set can share `user` because exactly one sub-command runs.
    auto user = std::make_shared<std::string>();
    auto entries = std::make_shared<std::vector<std::string>>();
    auto file = std::make_shared<std::string>();

    CLI::App* list = cpl->add_subcommand("list", "Print every entry: kept or removed, its name and its caption");
    list->add_option("ACCOUNT", *user, "Account name")->required();
    list->callback([&context, user] { runList(context, *user); });

    CLI::App* set = cpl->add_subcommand("set", "Keep exactly these entries (none: take every entry out)");
    set->add_option("ACCOUNT", *user, "Account name")->required();
    // Not marked as required: leaving it out is the valid request to keep nothing.
    set->add_option("ENTRY", *entries, "Entry names as cpl list prints them (any case)");
    set->callback([&context, user, entries] { runSet(context, *user, *entries); });

    CLI::App* check = cpl->add_subcommand("check", "Print each bad line of a CPL.inf as FILE:LINE: reason");
    check->add_option("FILE", *file, "A CPL.inf file of the host (default: the machine's program folder)");
    check->callback([&context, file] { context.exitCode = runCheck(context, *file); });
}

} // namespace vx::cli
