// varnex allowed list | add | remove | mark: the files and folders an account may use besides its
// Start menu, and the programs among them with full system access, written as the Allowed
// programs page writes them.
#include "tools/varnex/CommandContext.h"

#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "pages/AllowedFiles.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Session.h"
#include "platform/WinPath.h"
#include "platform/qt/WindowsCollation.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>

namespace vx::cli {
namespace {

constexpr const char* kAllowedFooter =
    "\nAn entry is an absolute Windows path of a file, or of a folder followed by \\*.* (a folder\n"
    "given to add becomes that pattern). Entries are stored upper-cased, in the order Windows sorts\n"
    "them. A marked entry's program (its file name up to the first \".\") runs with full system\n"
    "access: the driver does not check it. Mark only backup and anti-virus programs.\n";

// Added to a folder path that does not end in a backslash; a drive root gets only the part after
// the backslash.
constexpr const char* kFolderPattern = "\\*.*";

// Entries and marks are parallel: marked[i] belongs to entries[i], and each command that changes
// one has to keep the other in step. Read errors arrive as texts inside the list, so they are
// turned into an exception here, before a caller could save an incomplete list over the stored
// one.
AllowedFilesList readList(Machine& machine, const std::string& account)
{
    AllowedFilesList list = LoadAllowedFiles(machine.registry(), account);
    // The marks are matched to entries already in the list, so the entries have to be loaded
    // first.
    MarkFullAccess(machine.registry(), account, list);
    for (const std::string* error : {&list.filesError, &list.marksError})
        if (!error->empty())
            throw Error("cannot read the account's list " + cp1252::toUtf8(*error) + "; nothing was written");
    return list;
}

// Takes the result of SaveAllowedFiles; zero or less prints nothing. It only warns, so the command
// goes on to its normal result message.
void warnAboutLimit(Machine& machine, int excess)
{
    if (excess <= 0)
        return;
    // The warning uses the language of the machine being edited, not that of the system the tool
    // runs on.
    const std::uint16_t language = Session(machine).userDefaultLangId();
    std::cerr << "varnex: warning: "
              << cp1252::toUtf8(lang::text(texts::kEntryLimitStart, language) + std::to_string(excess) +
                                lang::text(texts::kEntryLimitEnd, language))
              << "\n";
}

// The index of a listed entry, found without regard to case; throws when it is not listed.
std::size_t indexOf(const AllowedFilesList& list, const std::string& entry, const std::string& user)
{
    auto found = std::find_if(list.entries.begin(), list.entries.end(),
                              [&](const std::string& e) { return cp1252::equalsIgnoreCase(e, entry); });
    if (found == list.entries.end())
        throw Error("'" + cp1252::toUtf8(entry) + "' is not an allowed entry of " + user +
                    " (see varnex allowed list " + user + "); nothing was written");
    return static_cast<std::size_t>(found - list.entries.begin());
}

void runList(CommandContext& context, const std::string& user)
{
    AllowedFilesList list = readList(context.existingMachine(), machineText(user));
    // The tab separates the state from the path, so a path with spaces stays in one column and can
    // be passed to remove or mark.
    for (std::size_t i = 0; i < list.entries.size(); ++i)
        std::cout << (list.marked[i] ? "full-access" : "allowed") << "\t" << cp1252::toUtf8(list.entries[i]) << "\n";
}

// The entry a typed path stands for: an existing folder becomes its folder pattern.
std::string entryOf(Machine& machine, const std::string& typed)
{
    std::string path = machineText(typed);
    WinPath parsed;
    if (parseWinPath(path, parsed) != WinError::Success)
        throw Error("'" + typed + "' is no absolute Windows path; nothing was written");
    // A path already typed as a pattern is left as it is and is not looked up on the machine.
    if (!IsFolderPattern(path) && machine.files().isFolder(path)) {
        // Closing backslashes go first, so that "C:\TOOLS\" becomes "C:\TOOLS" and then
        // "C:\TOOLS\*.*". The size limit keeps the root "C:\" whole; it gets only "*.*" and
        // becomes "C:\*.*".
        while (path.size() > 3 && path.back() == '\\')
            path.pop_back();
        path += path.back() == '\\' ? "*.*" : kFolderPattern;
    } else if (!IsFolderPattern(path) && !machine.files().exists(path)) {
        // A missing file is still returned as an entry, so a program can be allowed before it is
        // installed.
        std::cerr << "varnex: warning: " << typed << " does not exist (yet)\n";
    }
    return path;
}

// Nothing is saved until every path has been accepted: one malformed path throws out of the loop,
// and the valid ones before it are not stored either.
void runAdd(CommandContext& context, const std::string& user, const std::vector<std::string>& paths)
{
    Machine& machine = context.existingMachine();
    const std::string account = machineText(user);
    requireAccount(machine, account);
    AllowedFilesList list = readList(machine, account);
    int added = 0;
    for (const std::string& typed : paths) {
        const std::string entry = entryOf(machine, typed);
        // The list already holds the entries added earlier in this loop, so a path given twice in
        // one command, even in different case, is added once.
        if (std::any_of(list.entries.begin(), list.entries.end(),
                        [&](const std::string& e) { return cp1252::equalsIgnoreCase(e, entry); })) {
            std::cout << cp1252::toUtf8(entry) << " is listed already\n";
            continue;
        }
        list.entries.push_back(entry);
        // A new entry starts without full access, and the push keeps both vectors the same length.
        list.marked.push_back(false);
        ++added;
    }
    const WindowsCollation order(Session(machine).userDefaultLangId());
    // The sort gets the whole list and not just the entries, because a mark has to move with its
    // entry.
    SortAllowedFiles(list, [&order](const std::string& a, const std::string& b) { return order.less(a, b); });
    // Only the entries are saved, since add changes no mark. This happens even when nothing was
    // added.
    warnAboutLimit(machine, SaveAllowedFiles(machine.registry(), account, list.entries));
    std::cout << "Added " << added << (added == 1 ? " entry" : " entries") << " for " << user << "\n";
}

void runRemove(CommandContext& context, const std::string& user, const std::vector<std::string>& paths)
{
    Machine& machine = context.existingMachine();
    const std::string account = machineText(user);
    requireAccount(machine, account);
    AllowedFilesList list = readList(machine, account);
    // Entries are flagged first and dropped later, so the indexes stay valid during the lookups,
    // and an entry named twice counts once.
    std::vector<bool> removed(list.entries.size(), false);
    // The text is looked up as typed, without the folder conversion of add: an allowed folder has
    // to be given as "C:\TOOLS\*.*", not "C:\TOOLS". An unlisted path throws before anything is
    // saved.
    for (const std::string& typed : paths)
        removed[indexOf(list, machineText(typed), user)] = true;
    AllowedFilesList kept;
    // Copying in the old order keeps the list sorted as it was.
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (removed[i])
            continue;
        kept.entries.push_back(list.entries[i]);
        kept.marked.push_back(list.marked[i]);
    }
    warnAboutLimit(machine, SaveAllowedFiles(machine.registry(), account, kept.entries));
    // The marks are written again from the kept entries, so that a removed entry does not leave
    // its full access behind.
    SaveFullAccess(machine.registry(), account, kept.entries, kept.marked);
    std::cout << "Removed " << list.entries.size() - kept.entries.size() << " of " << list.entries.size()
              << " entries of " << user << "\n";
}

void runMark(CommandContext& context, const std::string& user, const std::string& path, const std::string& state)
{
    Machine& machine = context.existingMachine();
    const std::string account = machineText(user);
    requireAccount(machine, account);
    AllowedFilesList list = readList(machine, account);
    const std::size_t index = indexOf(list, machineText(path), user);
    const bool on = state == "on";
    // Only switching on is refused; "off" is accepted for a pattern.
    if (on && IsFolderPattern(list.entries[index]))
        throw Error("a folder pattern cannot get full system access; nothing was written");
    list.marked[index] = on;
    // The marks of all entries are passed, not just the changed one; the entry list itself is not
    // rewritten.
    SaveFullAccess(machine.registry(), account, list.entries, list.marked);
    std::cout << "Full system access for " << cp1252::toUtf8(ProgramName(list.entries[index])) << " of " << user << ": "
              << state << "\n";
}

} // namespace

void addAllowedCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* allowed = app.add_subcommand("allowed", "The files an account may use, and full system access");
    allowed->require_subcommand(1);
    allowed->footer(kAllowedFooter);

    // The callbacks run during parsing, after this function has returned, so they share ownership
    // of these values. The context is captured by reference and has to outlive the app. The
    // sub-commands can share the values because exactly one of them is accepted per call.
    auto user = std::make_shared<std::string>();
    auto paths = std::make_shared<std::vector<std::string>>();
    auto path = std::make_shared<std::string>();
    auto state = std::make_shared<std::string>();

    CLI::App* list = allowed->add_subcommand("list", "Print each entry: allowed or full-access, then its path");
    list->add_option("ACCOUNT", *user, "Account name")->required();
    list->callback([&context, user] { runList(context, *user); });

    CLI::App* add = allowed->add_subcommand("add", "Allow files or folders");
    add->add_option("ACCOUNT", *user, "Account name")->required();
    add->add_option("PATH", *paths, "Windows paths")->required();
    add->callback([&context, user, paths] { runAdd(context, *user, *paths); });

    CLI::App* remove = allowed->add_subcommand("remove", "Take entries out (and their full access)");
    remove->add_option("ACCOUNT", *user, "Account name")->required();
    remove->add_option("PATH", *paths, "Entries as allowed list prints them (any case)")->required();
    remove->callback([&context, user, paths] { runRemove(context, *user, *paths); });

    CLI::App* mark = allowed->add_subcommand("mark", "Give an entry's program full system access, or take it away");
    mark->add_option("ACCOUNT", *user, "Account name")->required();
    mark->add_option("PATH", *path, "An entry as allowed list prints it")->required();
    // Other words are rejected here, which lets runMark treat everything but "on" as off.
    mark->add_option("STATE", *state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    mark->callback([&context, user, path, state] { runMark(context, *user, *path, *state); });
}

} // namespace vx::cli
