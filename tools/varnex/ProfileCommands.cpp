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

constexpr std::array<const char*, 7> kLists = {kListNoDrives,  kListNoCpl,          kListNoDefaultFiles,
                                               kListProcesses, kListListViewFolder, kListMenuFolder,
                                               kListMenuFiles};
constexpr std::array<const char*, 3> kFlags = {kFlagDos, kFlagPrinters, kFlagIcons};

// The list or flag name as the store spells it, whatever case was typed.
std::string canonicalName(const std::string& typed, const auto& names, const char* what)
{
    for (const char* name : names)
        if (cp1252::equalsIgnoreCase(typed, name))
            return name;
    std::string known;
    for (const char* name : names)
        known += std::string(known.empty() ? "" : ", ") + name;
    throw CLI::ValidationError(what, "'" + typed + "' is none of " + known);
}

void runShow(CommandContext& context, const std::string& user)
{
    Registry& registry = context.existingMachine().registry();
    std::string account = machineText(user);
    for (const char* flag : kFlags) {
        ProfileFlag value = ReadProfileFlag(registry, account, flag);
        std::cout << flag << " = " << (value.present ? std::to_string(value.value) : "(missing)") << "\n";
    }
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
    for (const std::string& item : typedItems)
        items.push_back(machineText(item));
    Machine& machine = context.existingMachine();
    WriteProfileList(machine.registry(), machineText(user), canonicalName(list, kLists, "LIST"), items);
    if (int excess = CheckEntryLimit(machine.registry(), machineText(user))) {
        std::uint16_t language = Session(machine).userDefaultLangId();
        std::string text = lang::text(texts::kEntryLimitStart, language) + std::to_string(excess) +
                           lang::text(texts::kEntryLimitEnd, language);
        uiHost().messageBox({0, text, "Varnex", MessageButtons::Ok, MessageIcon::Warning});
    }
}

void runFlag(CommandContext& context, const std::string& user, const std::string& flag, int value)
{
    Registry& registry = context.existingMachine().registry();
    std::string account = machineText(user);
    if (!registry.keyExists(RegRoot::LocalMachine, profileKey(account)))
        throw Error("the account " + user + " has no profile key yet; nothing was written");
    WriteProfileFlag(registry, MissingKey::Fail, account, canonicalName(flag, kFlags, "FLAG"),
                     static_cast<std::uint32_t>(value));
}

} // namespace

void addProfileCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* profile = app.add_subcommand("profile", "Show and change an account's restriction profile");
    profile->require_subcommand(1);

    auto user = std::make_shared<std::string>();
    auto list = std::make_shared<std::string>();
    auto items = std::make_shared<std::vector<std::string>>();
    auto flag = std::make_shared<std::string>();
    auto value = std::make_shared<int>(0);
    auto from = std::make_shared<std::string>();

    CLI::App* show = profile->add_subcommand("show", "Print the three flags and the seven lists");
    show->add_option("USER", *user, "Account name")->required();
    show->callback([&context, user] { runShow(context, *user); });

    CLI::App* set = profile->add_subcommand("set", "Rewrite a list (no items: empty it)");
    set->add_option("USER", *user, "Account name")->required();
    set->add_option("LIST", *list,
                    "NoDrives, NoCPL, NoDefaultFiles, Prozesse, ListViewFolder, MenuFolder or "
                    "MenuFiles")
        ->required();
    set->add_option("ITEM", *items, "The items in order");
    set->callback([&context, user, list, items] { runSet(context, *user, *list, *items); });

    CLI::App* flagCommand = profile->add_subcommand("flag", "Set a flag as the System page does");
    flagCommand->add_option("USER", *user, "Account name")->required();
    flagCommand->add_option("FLAG", *flag, "DOS, Drucker or Icons")->required();
    flagCommand->add_option("VALUE", *value, "0 or 1")->required()->check(CLI::Range(0, 1));
    flagCommand->callback([&context, user, flag, value] { runFlag(context, *user, *flag, *value); });

    CLI::App* copy = profile->add_subcommand("copy", "Copy a profile to an account that has none");
    copy->add_option("FROM", *from, "Account to copy")->required();
    copy->add_option("TO", *user, "New account")->required();
    copy->callback([&context, from, user] {
        CopyProfile(context.existingMachine().registry(), machineText(*from), machineText(*user));
    });

    CLI::App* clear = profile->add_subcommand("clear", "Remove the flags and lists, keeping Windows' own values");
    clear->add_option("USER", *user, "Account name")->required();
    clear->callback([&context, user] { ClearProfile(context.existingMachine().registry(), machineText(*user)); });
}

} // namespace vx::cli
