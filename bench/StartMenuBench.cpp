// The Start menu page on 2,000 shortcuts in 100 groups with 480 saved items, offscreen: opening
// it (the walk with every shortcut resolved, the saved selection, the tree shown) beside a bare
// walk that reads the same files, and applying it (collect, one transaction for the three lists,
// the entry count) beside a bare transaction that writes the same values.
//
//   build/bin/vx_startmenu_bench --benchmark_repetitions=5 --benchmark_format=json | bench/compare.py
#include "bench/BareWalk.h"
#include "core/Daten.h"
#include "core/ProfileStore.h"
#include "core/Shortcuts.h"
#include "core/UserFile.h"
#include "pages/TStartMenuPage.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using namespace vx;

// Both the owner of the saved lists and the account that BenchHost reports; if the two differed,
// the page would open without the saved selection.
constexpr const char* kUser = "Bench";
constexpr const char* kStartMenu = "C:\\WINDOWS\\Start Menu";
constexpr int kGroups = 100;
constexpr int kPerGroup = 20;
// Must not exceed 15 times kGroups, since benchMachine saves 15 of the 20 shortcuts in a group.
// 480 / 15 = 32, so groups 0 to 31 hold the whole selection and the other 68 have nothing saved.
constexpr int kSaved = 480;

std::string groupName(int group)
{
    return "Group " + std::to_string(group);
}

// Built on the first call and then shared, because the library may enter a benchmark function
// several times while it looks for an iteration count. The callers ask for it before their timed
// loops, so the building is not measured. What the Apply benchmarks write to its registry stays
// there for whatever runs after them.
test::TestMachine& benchMachine()
{
    static std::unique_ptr<test::TestMachine> made;
    if (made)
        return *made;
    made = std::make_unique<test::TestMachine>();
    Machine& machine = made->machine();
    std::vector<std::string> saved;
    for (int group = 0; group < kGroups; ++group) {
        const std::string folder = std::string(kStartMenu) + "\\Programs\\" + groupName(group);
        // Made directly on the host, at the place the machine shows as C:\WINDOWS\Start
        // Menu\Programs.
        std::filesystem::create_directories(made->root() / "C" / "WINDOWS" / "Start Menu" / "Programs" /
                                            groupName(group));
        for (int i = 0; i < kPerGroup; ++i) {
            const std::string name = "Program " + std::to_string(i) + ".lnk";
            // The targets are names only, such as C:\PROGRAMME\APP3\PROG7.EXE for item 7 of group
            // 3; no such files are made here.
            createShortcut(machine,
                           {folder + "\\" + name,
                            "C:\\PROGRAMME\\APP" + std::to_string(group) + "\\PROG" + std::to_string(i) + ".EXE", "",
                            "", "", std::nullopt});
            // Leaves out items 3, 7, 11, 15 and 19, so that the groups with saved items are only
            // partly selected. An item is saved relative to the Start menu and in upper case; the
            // first is PROGRAMS\GROUP 0\PROGRAM 0.LNK.
            if (static_cast<int>(saved.size()) < kSaved && i % 4 != 3)
                saved.push_back(cp1252::toUpper("Programs\\" + groupName(group) + "\\" + name));
        }
    }
    // Catches a change to the constants that no longer yields the full selection: 31 groups, for
    // example, would give only 465 items.
    if (static_cast<int>(saved.size()) != kSaved)
        throw Error("the bench selection does not have 480 items");
    WriteProfileList(machine.registry(), kUser, kListListViewFolder, saved);
    return *made;
}

// Gives the page its machine, data module, language and account without the surrounding program.
// It refers to the machine and does not own it, also in the program folder callback, so the
// machine must outlive it.
class BenchHost : public PageHost {
public:
    explicit BenchHost(Machine& machine)
        : m_machine(machine),
          m_data(ProgramKind::Admin, DataModuleContext{SystemSettings::fromMachine(machine),
                                                       std::make_shared<MachineUserFile>(
                                                           machine, ProgramKind::Admin,
                                                           [&machine] { return machineProgramFolders(machine); }),
                                                       {},
                                                       &machine.registry()})
    {
    }
    Machine& machine() override { return m_machine; }
    DataModule& data() override { return m_data; }
    const DataModule& data() const override { return m_data; }
    std::uint16_t language() const override { return lang::kEnglish; }
    const std::string& account() const override { return m_account; }
    WindowHandle owner() const override { return 0; }

private:
    Machine& m_machine;
    TVXData m_data;
    std::string m_account = kUser;
};

// The host is declared first because the page is constructed with it, and members are destroyed in
// reverse order, so the page goes before its host. Showing the page here keeps that cost out of
// the timed loops.
struct Page {
    BenchHost host;
    TStartMenuPage page;
    explicit Page(Machine& machine) : host(machine), page(host, [] { return std::string(kStartMenu); })
    {
        page.resize(660, 420);
        page.show();
    }
};

ScriptedUiHost& boxes()
{
    static ScriptedUiHost host;
    return host;
}

// One page serves all passes of a run, so a pass is a fresh read into a window that already
// exists. A failed read marks the result as an error instead of passing for a fast time.
void OpenPage_Ours(benchmark::State& state)
{
    Page page(benchMachine().machine());
    for (auto _ : state)
        if (!page.page.ReadStartMenuTree())
            state.SkipWithError("the Start menu was not read");
    state.counters["nodes"] = page.page.Tree().size();
}
// Real time steers the iteration count, since CPU time would leave out any waiting on files.
BENCHMARK(OpenPage_Ours)->Name("OpenPage/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read without the window: walk, resolvers and saved selection into the Qt-free tree.
void OpenPage_ReadStartMenu(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReadStartMenu(machine, {kUser, kStartMenu}, StartMenuOptions::ForHost(PageHostKind::Administration)));
}
BENCHMARK(OpenPage_ReadStartMenu)->Name("OpenPage/ReadStartMenu")->Unit(benchmark::kMillisecond)->UseRealTime();

// Every folder listed and every file read whole, on the host, without the machine's layers.
void OpenPage_BareWalk(benchmark::State& state)
{
    const std::filesystem::path root = benchMachine().root() / "C" / "WINDOWS" / "Start Menu";
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::bench::readEveryFile(root));
    }
}
BENCHMARK(OpenPage_BareWalk)->Name("OpenPage/BareWalk")->Unit(benchmark::kMillisecond)->UseRealTime();

// The tree is read once before the loop, so a pass times the apply alone.
void Apply_Ours(benchmark::State& state)
{
    Page page(benchMachine().machine());
    page.page.ReadStartMenuTree();
    for (auto _ : state) {
        boxes().answer(MessageAnswer::Ok); // past the entry limit: the warning, answered
        if (!page.page.ApplyStartMenu())
            state.SkipWithError("the Start menu was not applied");
    }
}
BENCHMARK(Apply_Ours)->Name("Apply/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three lists written as values in one transaction, through the registry alone.
void Apply_BareTransaction(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    Registry& registry = machine.registry();
    // Reading and collecting happen up front, so that the loop times registry work and nothing
    // else.
    StartMenuRead read =
        ReadStartMenu(machine, {kUser, kStartMenu}, StartMenuOptions::ForHost(PageHostKind::Administration));
    const StartMenuLists lists = read.tree.Collect();
    std::vector<std::pair<std::string, std::vector<std::string>>> written;
    // The selection and the folders are stored relative to the Start menu, the form benchMachine
    // also saves; the program files go in as collected.
    auto relative = [](const std::vector<std::string>& items) {
        std::vector<std::string> out;
        for (const std::string& item : items)
            out.push_back(RelativeToStartMenu(item, kStartMenu));
        return out;
    };
    written.emplace_back(profileKey(kUser) + "\\" + kListListViewFolder, relative(lists.selection));
    written.emplace_back(profileKey(kUser) + "\\" + kListMenuFiles, lists.menuFiles);
    written.emplace_back(profileKey(kUser) + "\\" + kListMenuFolder, relative(lists.menuFolders));
    for (auto _ : state) {
        RegStatus status = registry.transaction([&] {
            for (const auto& [key, items] : written) {
                // Values are named by position, so the old ones are deleted first: if a list
                // shrank from 5 items to 3, values 3 and 4 would otherwise remain. The names are
                // gathered before the first deletion, so the listing is not disturbed. From the
                // second pass on, a pass replaces what the one before it wrote, which keeps the
                // work equal.
                std::vector<std::string> names;
                registry.valueNames(RegRoot::LocalMachine, key, names);
                for (const std::string& name : names)
                    registry.deleteValue(RegRoot::LocalMachine, key, name);
                for (std::size_t i = 0; i < items.size(); ++i)
                    registry.writeValue(RegRoot::LocalMachine, key, std::to_string(i), RegValue::text(items[i]));
            }
            return RegStatus::Ok;
        });
        if (status != RegStatus::Ok)
            state.SkipWithError("the transaction failed");
    }
}
BENCHMARK(Apply_BareTransaction)->Name("Apply/BareTransaction")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, because Qt chooses its platform plugin while that
    // is constructed. It overrides the environment, so the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    VxApplication application(argc, argv);
    // Creates the box host before any benchmark runs, even when a filter leaves out Apply_Ours.
    boxes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
