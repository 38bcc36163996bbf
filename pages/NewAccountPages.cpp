// The new-user wizard's Start-menu folder and its unchanged Start menu and Control panel pages.
#include "pages/NewAccountPages.h"

#include "core/ProfileStore.h"
#include "core/RegistryHelpers.h"
#include "pages/ControlPanelEntries.h"
#include "pages/PageHost.h"
#include "pages/StartMenuWalk.h"
#include "platform/Error.h"
#include "platform/Session.h"

#include <variant>

namespace vx {

// Finds the Start menu folder that belongs to an account, then reads the account's Start menu and
// Control panel choices and writes them back under the wizard's options, as if both pages had been
// left untouched. The folder falls back to the session's own Start menu whenever the account's
// profile gives no usable one. Each half reads and checks before it writes, and a failed read is
// thrown as an error.
std::string NewAccountStartMenuFolder(Machine& machine, const std::string& account)
{
    Session session(machine);
    const std::string ownStartMenu = session.specialFolder(SpecialFolder::StartMenu);
    if (!session.userProfilesEnabled())
        return ownStartMenu;
    RegData imagePath;
    if (!ReadRegValue(machine.registry(), MissingKey::Fail, RegRoot::LocalMachine, profileKey(account),
                      "ProfileImagePath", imagePath) ||
        !std::holds_alternative<std::string>(imagePath) || std::get<std::string>(imagePath).empty())
        return ownStartMenu;
    // Only the last part of the session's path is reused: "C:\WINDOWS\Start Menu" and the profile
    // "D:\PROFILES\ANNA" give "D:\PROFILES\ANNA\Start Menu".
    const std::size_t slash = ownStartMenu.find_last_of('\\');
    const std::string name = slash == std::string::npos ? ownStartMenu : ownStartMenu.substr(slash + 1);
    const std::string folder = std::get<std::string>(imagePath) + "\\" + name;
    return machine.files().isFolder(folder) ? folder : ownStartMenu;
}

void WriteUnchangedMenuPages(Machine& machine, const std::string& account)
{
    const StartMenuOptions startMenuOptions = StartMenuOptions::ForHost(PageHostKind::NewUserWizard);
    const StartMenuSource source{account, NewAccountStartMenuFolder(machine, account)};
    const StartMenuRead read = ReadStartMenu(machine, source, startMenuOptions);
    // Both checks come before the write, so a failed walk or a faulty saved selection leaves the
    // stored lists as they were.
    if (!read.walked())
        throw Error("the Start menu folder " + read.failedFolder + " does not read (" + describe(read.failure) + ")");
    if (!read.savedSelectionFault.empty())
        throw Error(read.savedSelectionFault);
    if (read.writable())
        WriteStartMenuLists(machine.registry(), source, read.tree.Collect(), startMenuOptions);

    // The Start menu lists may already be written here, and an error from this half doesn't undo
    // them.
    const ControlPanelListing listing =
        ListControlPanelEntries(machine, account, controlPanelPageOptions(PageHostKind::NewUserWizard));
    // An unread NoCPL leaves every entry unmarked, so going on would store an empty choice over
    // the account's list.
    if (!listing.choiceError.empty())
        throw Error(listing.choiceError);
    std::vector<std::string> kept;
    for (const ControlPanelEntry& entry : listing.entries)
        if (entry.kept)
            kept.push_back(entry.name);
    SaveControlPanelChoice(machine.registry(), account, kept, !listing.entries.empty());
}

} // namespace vx
