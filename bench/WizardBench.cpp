// The new-user wizard offscreen on a Start menu of 2,000 shortcuts in 100 groups: Continue on the
// user page until the Start menu page's tree is shown, beside a bare walk that reads the same
// files; and the folder chooser listing a folder of 10,000 entries, beside the bare findFiles of
// the machine's file services on the same folder.
//
//   build/bin/vx_wizard_bench --benchmark_repetitions=3 --benchmark_format=json | bench/compare.py
#include "bench/BareWalk.h"
#include "core/Daten.h"
#include "core/Shortcuts.h"
#include "core/testing/LogonMachine.h"
#include "logon/FListView.h"
#include "logon/FolderListing.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98NetPForm.h"
#include "pages/NewAccountPages.h"
#include "pages/StartMenuWalk.h"
#include "platform/Error.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace vx;

// Times the wizard and the folder chooser at several depths, so that the cost of a window can be
// told from the cost of the reads beneath it. All benchmarks share one machine, which benchMachine
// builds and fills on first use, before that benchmark's timed loop. The two window benchmarks
// also check what was shown, so a run that stopped short is reported as an error and not as a fast
// result. main has to create the application object before any benchmark runs, because Qt widgets
// cannot exist without it.
constexpr const char* kNewAccount = "Bench";
constexpr const char* kPassword = "benchpass";
constexpr const char* kStartMenu = "C:\\WINDOWS\\Start Menu";
// 100 groups of 20 shortcuts give the 2,000 files that the wizard benchmarks read.
constexpr int kGroups = 100;
constexpr int kPerGroup = 20;
constexpr const char* kBigFolder = "C:\\Many";
// Chooser_Ours expects exactly 1,000 + 9,000 = 10,000 names, so the generated names must all
// differ.
constexpr int kBigFolderFolders = 1'000;
constexpr int kBigFolderFiles = 9'000;
// Every attribute, as the chooser asks for them.
constexpr std::uint32_t kAllEntries = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;

// The host side of kStartMenu: drive C is the folder "C" below the machine's root. Both spellings
// have to change together, or the bare walk reads another folder than the wizard.
std::filesystem::path hostStartMenu(const test::LogonMachine& pc)
{
    return pc.root() / "C" / "WINDOWS" / "Start Menu";
}

void fillStartMenu(test::LogonMachine& pc)
{
    // Checked before anything is written: if the wizard took another folder for this account, the
    // timings would not be those of the 2,000 shortcuts.
    if (NewAccountStartMenuFolder(pc.machine(), kNewAccount) != kStartMenu)
        throw Error("the wizard would not show the bench's Start menu");
    for (int group = 0; group < kGroups; ++group) {
        const std::string groupName = "Group " + std::to_string(group);
        std::filesystem::create_directories(hostStartMenu(pc) / "Programs" / groupName);
        // Group 3 with i = 7 gives "Programs\Group 3\Program 7.lnk", which points to
        // "C:\PROGRAMME\APP3\PROG7.EXE".
        for (int i = 0; i < kPerGroup; ++i)
            createShortcut(
                pc.machine(),
                {std::string(kStartMenu) + "\\Programs\\" + groupName + "\\Program " + std::to_string(i) + ".lnk",
                 "C:\\PROGRAMME\\APP" + std::to_string(group) + "\\PROG" + std::to_string(i) + ".EXE", "", "", "",
                 std::nullopt});
    }
}

// Folders and files with names of mixed case, written in no particular order.
void fillBigFolder(test::LogonMachine& pc)
{
    const std::filesystem::path folder = pc.root() / "C" / "Many";
    std::filesystem::create_directories(folder);
    // 7919 shares no factor with 100,000, so the numbers scatter without repeating: i = 1 gives
    // "sub 7919", i = 13 gives 102,947 and so "sub 2947".
    for (int i = 0; i < kBigFolderFolders; ++i)
        std::filesystem::create_directory(folder / ((i % 2 ? "sub " : "Sub ") + std::to_string((i * 7919) % 100'000)));
    // The same scheme: i = 10 gives 1,047,290 and so "file47290.txt". The largest product, 8,999 *
    // 104,729, still fits a 32-bit int. Each stream is a temporary, so its file is closed before
    // the next one is opened.
    for (int i = 0; i < kBigFolderFiles; ++i) {
        std::ofstream(folder / ((i % 3 ? "file" : "FILE") + std::to_string((i * 104'729) % 1'000'000) + ".txt")) << "x";
    }
}

test::LogonMachine& benchMachine()
{
    // Kept until the program ends, so later benchmarks get the filled machine back at once.
    // Callers fetch it ahead of their loop to keep the filling out of the timing.
    static std::unique_ptr<test::LogonMachine> made;
    if (made)
        return *made;
    made = std::make_unique<test::LogonMachine>();
    made->useInEnvironment();
    fillStartMenu(*made);
    fillBigFolder(*made);
    return *made;
}

// Created on the first call and alive until the program ends. main calls it only for that effect
// and ignores the result.
ScriptedUiHost& boxes()
{
    static ScriptedUiHost host;
    return host;
}

// The logon library's data module, current while the wizard runs, as VX98NewUser leaves it.
struct LibraryData {
    std::unique_ptr<TVXData> data;
    // Declared after `data` because members are destroyed in reverse order: the registration,
    // which was made from *data, goes before the module itself.
    std::unique_ptr<LogonLibrary::Registration<TVXData>> current;
    LibraryData()
    {
        LogonLibrary::instance().setProgramFolder("C:\\VARNEX\\");
        data = LogonLibrary::instance().createDataModule();
        current = std::make_unique<LogonLibrary::Registration<TVXData>>(*data);
    }
};

// Returns a shown wizard with the user page filled in, ready for Continue; the password goes into
// both Edit2 and Edit3. The fields are found by object name, and findChild gives null for an
// unknown one, so a renamed widget breaks this helper.
std::unique_ptr<TVX98NetPForm> wizardOnTheUserPage(Machine& machine, TVXData& data)
{
    auto wizard = std::make_unique<TVX98NetPForm>(machine, data, 1033);
    wizard->show();
    wizard->findChild<QLineEdit*>("Edit1")->setText(kNewAccount);
    wizard->findChild<QLineEdit*>("Edit2")->setText(kPassword);
    wizard->findChild<QLineEdit*>("Edit3")->setText(kPassword);
    return wizard;
}

std::size_t treeItems(const TVX98NetPForm& wizard)
{
    std::size_t items = 0;
    // The iterator visits items at every depth, also those below collapsed nodes, and yields null
    // after the last one.
    for (QTreeWidgetItemIterator it(wizard.findChild<QTreeWidget*>("TreeView")); *it; ++it)
        ++items;
    return items;
}

// Only the click on Continue is timed. Each iteration needs a new wizard, since the click moves it
// off the user page; building, checking and destroying it happen while the timer is paused.
void NewUserWizard_Ours(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    LibraryData library;
    std::size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TVX98NetPForm> wizard = wizardOnTheUserPage(machine, *library.data);
        QPushButton* proceed = wizard->findChild<QPushButton*>("Button1");
        state.ResumeTiming();
        // click() emits its signal before it returns, so the work of directly connected slots
        // falls inside the timed span.
        proceed->click();
        state.PauseTiming();
        if (wizard->findChild<QTabWidget*>("PageControl1")->currentWidget()->objectName() != "TabSheet2")
            state.SkipWithError("Continue did not reach the Start menu page");
        shown = treeItems(*wizard);
        // Destroyed here, and not at the end of the scope, so that tearing down the window stays
        // out of the timing. The timer must run again before the next iteration pauses it.
        wizard.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(shown);
}
// Wall time is the measure, so time spent waiting for files counts as well as processor time.
BENCHMARK(NewUserWizard_Ours)->Name("NewUserWizard/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The wizard's read of the same Start menu without the window: walk, resolvers, saved selection.
void NewUserWizard_ReadStartMenu(benchmark::State& state)
{
    Machine& machine = benchMachine().machine();
    // DoNotOptimize keeps the otherwise unused result from being optimized away; freeing that
    // result is part of the measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ReadStartMenu(machine, {kNewAccount, kStartMenu}, StartMenuOptions::ForHost(PageHostKind::NewUserWizard)));
}
BENCHMARK(NewUserWizard_ReadStartMenu)
    ->Name("NewUserWizard/ReadStartMenu")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every folder of the Start menu listed and every shortcut read whole, on the host, without the
// machine's layers.
void NewUserWizard_BareWalk(benchmark::State& state)
{
    const std::filesystem::path root = hostStartMenu(benchMachine());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx::bench::readEveryFile(root));
    }
}
BENCHMARK(NewUserWizard_BareWalk)->Name("NewUserWizard/BareWalk")->Unit(benchmark::kMillisecond)->UseRealTime();

// One dialog serves all iterations, so its construction and showing are not timed. The count after
// the loop matches only if each ListFolder call replaces the previous listing instead of adding to
// it.
void Chooser_Ours(benchmark::State& state)
{
    TFileViewDlg chooser(benchMachine().machine(), nullptr);
    chooser.show();
    for (auto _ : state)
        chooser.ListFolder(kBigFolder);
    const std::size_t listed = chooser.listedNames().size();
    if (listed != kBigFolderFolders + kBigFolderFiles)
        state.SkipWithError("the chooser did not list every entry");
    state.counters["entries"] = static_cast<double>(listed);
}
BENCHMARK(Chooser_Ours)->Name("Chooser/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The chooser's listing without the window: findFiles, the dot entries dropped, the sort.
void Chooser_ListFolder(benchmark::State& state)
{
    const FileSystem& files = benchMachine().machine().files();
    // One listing is handed to every pass, unlike the vector in Chooser_FindFiles, which starts
    // empty each time and whose growth and release are therefore timed.
    FolderListing listing;
    for (auto _ : state) {
        ListFolder(files, kBigFolder, listing);
        benchmark::DoNotOptimize(listing.entries.data());
    }
}
BENCHMARK(Chooser_ListFolder)->Name("Chooser/ListFolder")->Unit(benchmark::kMillisecond)->UseRealTime();

void Chooser_FindFiles(benchmark::State& state)
{
    const FileSystem& files = benchMachine().machine().files();
    // Gives "C:\Many\*.*", the pattern for the whole folder.
    const std::string pattern = std::string(kBigFolder) + "\\*.*";
    for (auto _ : state) {
        std::vector<FindEntry> entries;
        if (files.findFiles(pattern, kAllEntries, entries) != WinError::Success)
            state.SkipWithError("findFiles failed");
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(Chooser_FindFiles)->Name("Chooser/FindFiles")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, because Qt chooses its platform plugin while that
    // object is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    VxApplication application(argc, argv);
    boxes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
