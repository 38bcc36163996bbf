// The shell's time to first paint: the Start menu built from N shortcuts in 40 groups (the menu
// and its "Programs" submenu rendered), and a folder window on a folder of N files (listed and
// rendered). Each is measured beside its peers in the same run: the same menu, or the same number
// of names in a plain icon view, from memory, without reading the machine's drives; and the same
// work on a machine whose FILELOCK driver has protection on, so that every read goes through its
// view under the rule table the guard builds for the account. The folder window is also timed until
// the last of its entries is in: not a first paint, but what the fill behind it costs. All times are
// the wall clock, what a user waits for, not this thread's CPU time.
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "core/ProfileStore.h"
#include "core/Shortcuts.h"
#include "guard/FLTreiber.h"
#include "outside/shell/FolderWindow.h"
#include "outside/shell/ShellContext.h"
#include "outside/shell/ShellItemModel.h"
#include "outside/shell/StartMenu.h"
#include "platform/FileSystem.h"
#include "platform/WholeFile.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QStringListModel>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kGroups = 40;

std::filesystem::path hostFolder(vx::Machine& machine, const std::string& folder)
{
    vx::HostEntry entry;
    machine.files().hostPath(folder, entry);
    return entry.host;
}

bool mountedAt(const std::filesystem::path& folder)
{
    const std::string text = vx::readWholeFile("/proc/self/mounts").value_or(std::string());
    return text.find(" " + folder.string() + " ") != std::string::npos;
}

// One machine per size and mode, made once: N shortcuts in 40 groups of the Start menu, N files
// in C:\MANY. The account's Start menu lies in C:\MENU (its "Shell Folders" say so), outside the
// Windows folder, which the fixed rules hide from programs that are not exempt.
struct Fixture {
    std::unique_ptr<vx::test::TestMachine> pc;
    std::unique_ptr<vx::ShellContext> context;
    std::string problem; // why the view is not there

    Fixture(int entries, bool throughView)
    {
        pc = std::make_unique<vx::test::TestMachine>();
        vx::Machine& machine = pc->machine();
        vx::FileSystem& files = machine.files();
        vx::Registry& registry = machine.registry();
        registry.createKey(vx::RegRoot::CurrentUser, vx::kShellFoldersKey);
        registry.writeValue(vx::RegRoot::CurrentUser, vx::kShellFoldersKey, "Start Menu",
                            vx::RegValue::text("C:\\MENU"));
        registry.writeValue(vx::RegRoot::CurrentUser, vx::kShellFoldersKey, "Programs",
                            vx::RegValue::text("C:\\MENU\\Programs"));
        for (const char* folder : {"C:\\MENU", "C:\\MENU\\Programs", "C:\\MANY"})
            files.createFolder(folder);
        pc->writeFile("C:\\WINDOWS\\NOTEPAD.EXE", "VARNEX-IMAGE host /bin/true\n");
        vx::createShortcut(machine, {"C:\\MANY\\model.lnk", "C:\\WINDOWS\\NOTEPAD.EXE", "", "", "", std::nullopt});
        const std::filesystem::path model = hostFolder(machine, "C:\\MANY\\model.lnk");
        const std::filesystem::path programs = hostFolder(machine, "C:\\MENU\\Programs");
        for (int g = 0; g < kGroups; ++g)
            std::filesystem::create_directory(programs / ("Group " + std::to_string(g)));
        for (int i = 0; i < entries; ++i)
            std::filesystem::copy_file(model, programs / ("Group " + std::to_string(i % kGroups)) /
                                                  ("Program " + std::to_string(i) + ".lnk"));
        std::filesystem::remove(model);
        const std::filesystem::path many = hostFolder(machine, "C:\\MANY");
        for (int i = 0; i < entries * 5; ++i)
            std::ofstream(many / ("FILE" + std::to_string(i) + ".TXT")) << "x";
        if (throughView)
            protect();
        context = std::make_unique<vx::ShellContext>(machine);
    }

    ~Fixture()
    {
        if (!pc)
            return;
        context.reset();
        std::string ignored;
        vx::DevIo(pc->machine()).control(vx::kFileLockDevice, vx::filelock::kShutdown, {}, 0, ignored);
        for (int i = 0; i < 200 && mountedAt(pc->root() / "C"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The driver with the table the guard builds for the account (the whole Start menu allowed),
    // protection on: its view, over the drives from the driver's start, decides each read.
    void protect()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            problem = "no /dev/fuse on this host";
            return;
        }
        vx::Machine& machine = pc->machine();
        vx::WriteProfileList(machine.registry(), kUser, vx::kListMenuFolder, {"ALLE"});
        const std::string command = std::string(VXFILELOCKD_PROGRAM) + " --machine '" + pc->root().string() + "'";
        if (std::system(command.c_str()) != 0) {
            problem = "vxfilelockd did not start";
            return;
        }
        vx::TTreiber treiber(machine);
        if (!treiber.SetProtection(true))
            problem = "the driver did not take the table";
        for (int i = 0; i < 500 && !mountedAt(pc->root() / "C"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (problem.empty() && !mountedAt(pc->root() / "C"))
            problem = "the view did not mount";
    }

    static constexpr const char* kUser = "Anna";
};

Fixture& fixture(int entries, bool throughView = false)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> made;
    auto& f = made[{entries, throughView}];
    if (!f)
        f = std::make_unique<Fixture>(entries, throughView);
    return *f;
}

void paint(QWidget& widget)
{
    QPixmap picture = widget.grab();
    benchmark::DoNotOptimize(picture);
}

void startMenuFirstPaint(benchmark::State& state, bool throughView)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)), throughView);
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    int shown = 0;
    for (auto _ : state) {
        vx::StartMenu menu(*f.context);
        menu.rebuild();
        paint(menu);
        QMenu* programs = menu.findChild<QMenu*>("Programs");
        // What opening the submenu does before it paints: its groups are read then.
        emit programs->aboutToShow();
        paint(*programs);
        shown = static_cast<int>(programs->actions().size());
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
    state.counters["groups_shown"] = shown;
}

void BM_StartMenuFirstPaint(benchmark::State& state)
{
    startMenuFirstPaint(state, false);
}

void BM_StartMenuFirstPaintThroughView(benchmark::State& state)
{
    startMenuFirstPaint(state, true);
}

// Peer: the same menu shape from memory.
void BM_BareMenuFirstPaint(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QMenu menu;
        QMenu* programs = menu.addMenu("Programs");
        std::vector<QMenu*> groups;
        for (int g = 0; g < kGroups; ++g)
            groups.push_back(programs->addMenu("Group " + QString::number(g)));
        for (int i = 0; i < entries; ++i)
            groups[static_cast<std::size_t>(i % kGroups)]->addAction("Program " + QString::number(i));
        paint(menu);
        paint(*programs);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void folderWindowFirstPaint(benchmark::State& state, bool throughView)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)), throughView);
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    for (auto _ : state) {
        vx::FolderWindow window(*f.context, "C:\\MANY");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        paint(window);
    }
    state.counters["files"] = static_cast<double>(state.range(0) * 5);
}

// Not the first paint: the window until the last of its entries is in, for the growth beside it.
void folderWindowFilled(benchmark::State& state, bool throughView)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)), throughView);
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        vx::FolderWindow window(*f.context, "C:\\MANY");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        paint(window);
        while (!window.complete())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        rows = window.model().rowCount();
    }
    state.counters["files"] = static_cast<double>(state.range(0) * 5);
    state.counters["rows"] = rows;
}

void BM_FolderWindowFilledThroughView(benchmark::State& state)
{
    folderWindowFilled(state, true);
}

void BM_FolderWindowFirstPaint(benchmark::State& state)
{
    folderWindowFirstPaint(state, false);
}

void BM_FolderWindowFirstPaintThroughView(benchmark::State& state)
{
    folderWindowFirstPaint(state, true);
}

// Peer: the same number of names in an icon view from memory.
void BM_BareIconViewFirstPaint(benchmark::State& state)
{
    QStringList names;
    for (int i = 0; i < state.range(0) * 5; ++i)
        names << "FILE" + QString::number(i) + ".TXT";
    for (auto _ : state) {
        QStringListModel model(names);
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setLayoutMode(QListView::Batched);
        view.setBatchSize(500);
        view.setGridSize(QSize(100, 76));
        view.resize(560, 300);
        view.setModel(&model);
        paint(view);
    }
    state.counters["files"] = static_cast<double>(state.range(0) * 5);
}

// 500 to 2,000 shortcuts; the folder holds five times as many files (2,500 to 10,000).
BENCHMARK(BM_StartMenuFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartMenuFirstPaintThroughView)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMenuFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderWindowFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderWindowFirstPaintThroughView)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderWindowFilledThroughView)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareIconViewFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The account whose table the guard builds for the runs through the view.
    ::setenv("VARNEX_USER", Fixture::kUser, 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
