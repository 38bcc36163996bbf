// varnex profile show | set | flag | copy | clear: an account's restriction profile, written
// exactly as the administration's editors write it.
#include "tools/varnex/CommandContext.h"

#include "core/ProfileStore.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Session.h"
#include "platform/UiHost.h"

#include <CLI/CLI.hpp>

#include <array>
#include <iostream>

namespace vx::cli {
namespace {

// Reads and changes an account's profile in the registry through the functions of ProfileStore.
// Each callback first turns the parsed options into a call of its run function or, for clear,
// straight into ClearProfile; apart from clear, each also warns beforehand when the account is
// unknown, without stopping. Names typed for lists and flags pass through canonicalName, which
// looks them up in the two tables here, while account names and items pass through machineText.
// The tables also fix the order in which show prints. Confirmations come last, so they appear only
// if the write did not throw.
constexpr std::array<const char*, 7> kLists = {kListNoDrives,  kListNoCpl,          kListNoDefaultFiles,
                                               kListProcesses, kListListViewFolder, kListMenuFolder,
                                               kListMenuFiles};
constexpr std::array<const char*, 3> kFlags = {kFlagDos, kFlagPrinters, kFlagIcons};

// The list or flag name as the store spells it, whatever case was typed.
std::string canonicalName(const std::string& typed, const auto& names, const char* what)
{
    // The table's own spelling is returned rather than the typed one, so typing nodrives still
    // addresses NoDrives.
    for (const char* name : names)
        if (cp1252::equalsIgnoreCase(typed, name))
            return name;
    std::string known;
    // Joins the names for the message; only the first is added without ", " in front, since known
    // is still empty then.
    for (const char* name : names)
        known += std::string(known.empty() ? "" : ", ") + name;
    throw CLI::ValidationError(what, "'" + typed + "' is none of " + known);
}

void runShow(CommandContext& context, const std::string& user)
{
    Registry& registry = context.existingMachine().registry();
    std::string account = machineText(user);
    for (const char* flag : kFlags) {
        // A missing flag is shown as such and not as 0, because the two can mean different things:
        // by the footer a missing DOS flag counts as 1.
        ProfileFlag value = ReadProfileFlag(registry, account, flag);
        std::cout << flag << " = " << (value.present ? std::to_string(value.value) : "(missing)") << "\n";
    }
    // A list without items still prints its heading with (0), so the output has all seven lists
    // whatever the profile holds.
    for (const char* list : kLists) {
        std::vector<std::string> items = ReadProfileList(registry, account, list);
        std::cout << list << " (" << items.size() << "):\n";
        for (const std::string& item : items)
            std::cout << "  " << cp1252::toUtf8(item) << "\n";
    }
    std::cout << "Counted entries: " << CountProfileEntries(registry, account) << " of " << kMaxProfileEntries << "\n";
}

void runSet(CommandContext& context, const std::string& user, const std::string& list,
            const std::vector<std::string>& typedItems)
{
    std::vector<std::string> items;
    // All items are converted before the registry is touched, and their typed order is kept.
    for (const std::string& item : typedItems)
        items.push_back(machineText(item));
    Machine& machine = context.existingMachine();
    // Replaces the list as a whole, so items not given again are gone. canonicalName runs before
    // the write begins, which means that an unknown list name throws with nothing changed.
    WriteProfileList(machine.registry(), machineText(user), canonicalName(list, kLists, "LIST"), items);
    // Counted after the write, so that the new list is included. Going over the limit only warns:
    // the list stays written and the command goes on to its confirmation.
    if (int excess = CheckEntryLimit(machine.registry(), machineText(user))) {
        std::uint16_t language = Session(machine).userDefaultLangId();
        // The message is put together from two language texts with the number between them, in the
        // language of the machine's user and not that of the command line.
        std::string text = lang::text(texts::kEntryLimitStart, language) + std::to_string(excess) +
                           lang::text(texts::kEntryLimitEnd, language);
        uiHost().messageBox({0, text, "Varnex", MessageButtons::Ok, MessageIcon::Warning});
    }
}

void runFlag(CommandContext& context, const std::string& user, const std::string& flag, int value)
{
    Registry& registry = context.existingMachine().registry();
    std::string account = machineText(user);
    // Checked ahead of the write so that the user gets a message naming the account.
    // MissingKey::Fail below follows the same rule: a flag is not a reason to create a profile
    // key.
    if (!registry.keyExists(RegRoot::LocalMachine, profileKey(account)))
        throw Error("the account " + user + " has no profile key yet; nothing was written");
    // The cast cannot meet a negative number, because the option's range check lets only 0 and 1
    // through. Another caller would have to keep to that.
    WriteProfileFlag(registry, MissingKey::Fail, account, canonicalName(flag, kFlags, "FLAG"),
                     static_cast<std::uint32_t>(value));
}

// A profile can be kept under any name, but only an account of VXPWD.DB ever logs on to use it.
void warnUnlessAccount(CommandContext& context, const std::string& user)
{
    const std::string reason = missingAccountReason(context.existingMachine(), machineText(user));
    // Goes to standard error and returns normally, so the command still runs and its output on
    // standard output stays unmixed.
    if (!reason.empty())
        std::cerr << "varnex: warning: " << reason << " (accounts: varnex db list)\n";
}

void runCopy(CommandContext& context, const std::string& from, const std::string& to)
{
    Registry& registry = context.existingMachine().registry();
    // Has to be read before the copy, since afterwards the target's key may exist just because the
    // copy made it, and the report below could not tell the two cases apart.
    const bool targetHadKey = registry.keyExists(RegRoot::LocalMachine, profileKey(machineText(to)));
    CopyProfile(registry, machineText(from), machineText(to));
    if (targetHadKey)
        std::cout << to << " had a profile already: nothing was copied\n";
    else
        std::cout << "Copied the profile of " << from << " to " << to << "\n";
}

// clang-format off
constexpr const char* kProfileFooter =
    "Flags (1 forbids or hides, 0 allows; a missing flag counts as DOS 1, Drucker 1, Icons 0):\n"
    "  DOS             1: the account may not restart Windows into MS-DOS mode\n"
    "  Drucker         1: the account may not add or delete printers (printing still works)\n"
    "  Icons           1: the desktop icons are hidden\n"
    "Lists (some names say the opposite of what the list holds):\n"
    "  NoDrives        drive letters locked for the account, e.g. D N\n"
    "  NoCPL           Control Panel entries the account keeps: applets (MAIN.CPL) or\n"
    "                  name-space class ids; every entry not listed is taken away\n"
    "  NoDefaultFiles  files and folders the account may use: C:\\TOOLS\\EDIT.EXE or C:\\DATA\\*.*\n"
    "  Prozesse        programs with full system access: a file name up to its first \".\"\n"
    "  ListViewFolder  the allowed Start-menu entries: ALLE (all), KEINE (none) or paths\n"
    "                  relative to the Start-menu folder\n"
    "  MenuFolder      ListViewFolder's items plus \"PATH.\" for each partly allowed folder\n"
    "  MenuFiles       the programs that the allowed Start-menu entries stand for\n"
    "NoDrives, NoCPL, NoDefaultFiles, MenuFolder and MenuFiles count as entries; past 480 set\n"
    "warns: allow a folder instead of many single files.";
// clang-format on

} // namespace

// Sets up the five subcommands and returns; their callbacks run during parsing and refer to the
// context, which must still exist then.
void addProfileCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* profile = app.add_subcommand("profile", "Show and change an account's restriction profile");
    // Exactly one subcommand per call. This is what allows the subcommands to share the variables
    // below.
    profile->require_subcommand(1);
    profile->footer(kProfileFooter);

    // These live on the heap because CLI11 fills them after this function has returned. Each
    // callback holds the pointers it needs, so an option added to a subcommand must have its
    // variable captured there too.
    auto user = std::make_shared<std::string>();
    auto list = std::make_shared<std::string>();
    auto items = std::make_shared<std::vector<std::string>>();
    auto flag = std::make_shared<std::string>();
    auto value = std::make_shared<int>(0);
    auto from = std::make_shared<std::string>();

    CLI::App* show = profile->add_subcommand("show", "Print the three flags and the seven lists");
    show->add_option("USER", *user, "Account name")->required();
    show->callback([&context, user] {
        warnUnlessAccount(context, *user);
        runShow(context, *user);
    });

    CLI::App* set = profile->add_subcommand("set", "Rewrite a list (no items: empty it); see profile --help");
    set->add_option("USER", *user, "Account name")->required();
    set->add_option("LIST", *list,
                    "NoDrives, NoCPL, NoDefaultFiles, Prozesse, ListViewFolder, MenuFolder or "
                    "MenuFiles")
        ->required();
    // Not required: without any ITEM the vector stays empty and runSet writes an empty list, which
    // is how a list is cleared.
    set->add_option("ITEM", *items, "The items in order");
    set->callback([&context, user, list, items] {
        warnUnlessAccount(context, *user);
        runSet(context, *user, *list, *items);
        // The name is looked up again so that the confirmation shows the stored spelling, whatever
        // case was typed.
        std::cout << "Wrote " << canonicalName(*list, kLists, "LIST") << " of " << *user << ": " << items->size()
                  << (items->size() == 1 ? " item\n" : " items\n");
    });

    CLI::App* flagCommand = profile->add_subcommand("flag", "Set a flag as the System page does; see profile --help");
    flagCommand->add_option("USER", *user, "Account name")->required();
    flagCommand->add_option("FLAG", *flag, "DOS, Drucker or Icons")->required();
    // The range check rejects other numbers while parsing, before the callback runs and before
    // anything is written.
    flagCommand->add_option("VALUE", *value, "1 forbids (Icons: hides), 0 allows")->required()->check(CLI::Range(0, 1));
    flagCommand->callback([&context, user, flag, value] {
        warnUnlessAccount(context, *user);
        runFlag(context, *user, *flag, *value);
        std::cout << "Set " << canonicalName(*flag, kFlags, "FLAG") << " of " << *user << " to " << *value << "\n";
    });

    CLI::App* copy = profile->add_subcommand("copy", "Copy a profile to an account that has none");
    copy->add_option("FROM", *from, "Account to copy")->required();
    // TO shares the variable that the other subcommands use for USER, so the account check in the
    // callback looks at the target and not at the source.
    copy->add_option("TO", *user, "New account")->required();
    copy->callback([&context, from, user] {
        warnUnlessAccount(context, *user);
        runCopy(context, *from, *user);
    });

    // No account check: a profile is cleared when its account is gone.
    CLI::App* clear = profile->add_subcommand("clear", "Remove the flags and lists, keeping Windows' own values");
    clear->add_option("USER", *user, "Account name")->required();
    clear->callback([&context, user] {
        ClearProfile(context.existingMachine().registry(), machineText(*user));
        std::cout << "Cleared the flags and lists of " << *user << "\n";
    });
}

} // namespace vx::cli
