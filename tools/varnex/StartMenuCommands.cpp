// varnex startmenu show | apply: an account's Start menu read and applied as the administration's
// Start menu page reads and applies it (dotted folders renamed, one transaction for the lists).
#include "tools/varnex/CommandContext.h"

#include "core/ProfileStore.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "pages/StartMenuWalk.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Session.h"
#include "platform/UiHost.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace vx::cli {
namespace {

// Shows an account's Start menu as a tree with check states, or sets a new selection and writes
// it. Both commands go through readAccount, which checks the account, finds its folder and reads
// the tree together with the saved selection. Show prints the nodes in index order, while apply
// resets the whole tree, checks the requested entries in memory, collects the three lists from it
// and writes them in one call. Because the write comes after the last path has been looked up, a
// wrong path leaves the saved lists as they were.
const char* stateWord(const StartMenuNode& node)
{
    if (!node.checkable())
        return "none";
    switch (node.state) {
    case CheckState::Checked:
        return "checked";
    case CheckState::PartlyChecked:
        return "partly";
    case CheckState::Unchecked:
        break;
    }
    return "unchecked";
}

// The source stays with the read result because apply needs it again: its folder to look up the
// typed paths, its account for the write and the entry count.
struct AccountStartMenu {
    StartMenuSource source;
    StartMenuRead read;
};

// The account's Start menu with its saved selection; throws vx::Error when it cannot be shown.
AccountStartMenu readAccount(CommandContext& context, const std::string& user)
{
    Machine& machine = context.existingMachine();
    const std::string account = machineText(user);
    // Stricter than the profile commands, which merely warn: without an account there is no Start
    // menu to read, so this stops here.
    if (std::string reason = missingAccountReason(machine, account); !reason.empty())
        throw Error(reason);
    // Which folder belongs to the account depends on whether the machine keeps per-user profiles,
    // so that setting is asked for on each call.
    StartMenuSource source{account,
                           AdministeredStartMenuFolder(machine, account, Session(machine).userProfilesEnabled())};
    StartMenuRead read = ReadStartMenu(machine, source, StartMenuOptions::ForHost(PageHostKind::Administration));
    // A failed walk would leave an incomplete tree, and applying it could lose entries, so both
    // commands stop with the folder and the Windows error.
    if (!read.walked())
        throw Error("the Start menu cannot be read: " + cp1252::toUtf8(read.failedFolder) + " (" +
                    describe(read.failure) + ")");
    return {std::move(source), std::move(read)};
}

void runShow(CommandContext& context, const std::string& user)
{
    AccountStartMenu menu = readAccount(context, user);
    // Only a notice for show, which still prints the tree; apply refuses in the same case.
    if (!menu.read.savedSelectionFault.empty())
        std::cerr << "varnex: the saved selection cannot be read, so nothing is shown checked: "
                  << cp1252::toUtf8(menu.read.savedSelectionFault) << "\n";
    const StartMenuTree& tree = menu.read.tree;
    for (int i = 0; i < tree.size(); ++i) {
        const StartMenuNode& node = tree.node(i);
        // Node 0 is the Start-menu folder itself and has no path below itself, so it is printed as
        // a dot.
        const std::string path = i == 0 ? "." : RelativeToStartMenu(node.path, menu.source.folder);
        std::cout << stateWord(node) << "\t" << cp1252::toUtf8(path) << "\t" << cp1252::toUtf8(node.target) << "\n";
    }
}

void runApply(CommandContext& context, const std::string& user, const std::vector<std::string>& typed)
{
    const bool all = typed.size() == 1 && cp1252::equalsIgnoreCase(typed.front(), kSelectAll);
    // Giving no path at all means the same as the word for none.
    const bool none = typed.empty() || (typed.size() == 1 && cp1252::equalsIgnoreCase(typed.front(), kSelectNone));
    // The two words are refused among several paths before the machine is opened. One word alone
    // passes, as size is 1; ALLE with Programs has size 2 and throws.
    for (const std::string& path : typed)
        if (typed.size() > 1 &&
            (cp1252::equalsIgnoreCase(path, kSelectAll) || cp1252::equalsIgnoreCase(path, kSelectNone)))
            throw CLI::ValidationError("PATH", std::string(kSelectAll) + " and " + kSelectNone + " stand alone");

    AccountStartMenu menu = readAccount(context, user);
    // Writing over a selection that could not be read would destroy it, so apply ends before the
    // tree is changed.
    if (!menu.read.writable())
        throw Error("the saved selection cannot be read, so it is not written over: " +
                    cp1252::toUtf8(menu.read.savedSelectionFault));
    StartMenuTree& tree = menu.read.tree;
    // Setting the root covers the tree below it. It wipes the saved selection first, so that the
    // result holds just what was typed and not a mixture with the old state.
    tree.SetState(0, all ? CheckState::Checked : CheckState::Unchecked);
    if (!all && !none) {
        for (const std::string& path : typed) {
            std::string below = machineText(path);
            // Leading backslashes are dropped because one is added in the lookup:
            // \Programs\Accessories and Programs\Accessories find the same node.
            while (below.starts_with('\\'))
                below.erase(0, 1);
            const int node = tree.Find(menu.source.folder + "\\" + below);
            // Rejects paths that are not found and also node 0, the folder itself, for which ALLE
            // is the way. An entry that exists but has no box gets the longer message.
            if (node <= 0 || !tree.node(node).checkable())
                throw Error("'" + path + "' is no entry of the Start menu " + cp1252::toUtf8(menu.source.folder) +
                            (node > 0 ? " that can be checked" : "") + "; nothing was written");
            tree.SetState(node, CheckState::Checked);
        }
    }
    Machine& machine = context.existingMachine();
    // Taken once all states are set, since the three lists are derived from the finished tree.
    const StartMenuLists lists = tree.Collect();
    WriteStartMenuLists(machine.registry(), menu.source, lists,
                        StartMenuOptions::ForHost(PageHostKind::Administration));
    std::cout << "Applied: " << lists.selection.size() << " selected, " << lists.menuFolders.size()
              << " menu folder items, " << lists.menuFiles.size() << " programs\n";
    // Comes after the write and counts what is now stored; the message box warns but takes nothing
    // back.
    if (int excess = CheckEntryLimit(machine.registry(), menu.source.account)) {
        std::uint16_t language = Session(machine).userDefaultLangId();
        std::string text = lang::text(texts::kEntryLimitStart, language) + std::to_string(excess) +
                           lang::text(texts::kEntryLimitEnd, language);
        uiHost().messageBox({0, text, "Varnex", MessageButtons::Ok, MessageIcon::Warning});
    }
}

} // namespace

void addStartMenuCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* group = app.add_subcommand("startmenu", "Show or apply an account's Start-menu selection");
    group->require_subcommand(1);

    // Shared by both subcommands, of which just one can run, and kept alive by the callbacks until
    // parsing has filled them.
    auto user = std::make_shared<std::string>();
    auto paths = std::make_shared<std::vector<std::string>>();

    CLI::App* show = group->add_subcommand(
        "show", "The Start menu as the administration reads it (dotted folders renamed), one node a line in "
                "pre-order: checked, partly, unchecked or none (no box), the path below the Start-menu folder "
                "(\".\" for the folder itself) and the target, separated by tabs");
    show->add_option("ACCOUNT", *user, "Account of the user database")->required();
    show->callback([&context, user] { runShow(context, *user); });

    CLI::App* apply = group->add_subcommand(
        "apply", "Check exactly the given entries (with what is below them) and write ListViewFolder, MenuFolder "
                 "and MenuFiles in one transaction; no entry writes KEINE. An unknown entry writes nothing");
    apply->add_option("ACCOUNT", *user, "Account of the user database")->required();
    // Left optional on purpose of the none case: with no PATH the vector is empty and runApply
    // unchecks everything.
    apply->add_option("PATH", *paths, "ALLE, or entries below the Start-menu folder (Programs\\Accessories)");
    apply->callback([&context, user, paths] { runApply(context, *user, *paths); });
}

} // namespace vx::cli
