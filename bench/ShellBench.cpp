// The shell's time to first paint: the Start menu built from N shortcuts in 40 groups (the menu
// and its "Programs" submenu rendered), and a folder window on a folder of N files (listed and
// rendered). Each is measured beside its peer in the same run: the same menu, or the same number
// of names in a plain icon view, from memory, without reading the machine's drives.
#include "core/Shortcuts.h"
#include "outside/shell/FolderWindow.h"
#include "outside/shell/ShellContext.h"
#include "outside/shell/StartMenu.h"
#include "platform/FileSystem.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QStringListModel>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

constexpr int kGroups = 40;

std::filesystem::path hostFolder(vx::Machine& machine, const std::string& folder)
{
    vx::HostEntry entry;
    machine.files().hostPath(folder, entry);
    return entry.host;
}

// One machine per size, made once: N shortcuts in 40 groups of the Start menu, N files in C:\MANY.
struct Fixture {
    std::unique_ptr<vx::test::TestMachine> pc;
    std::unique_ptr<vx::ShellContext> context;

    explicit Fixture(int entries)
    {
        pc = std::make_unique<vx::test::TestMachine>();
        vx::Machine& machine = pc->machine();
        vx::FileSystem& files = machine.files();
        for (const char* folder : {"C:\\WINDOWS\\Start Menu", "C:\\WINDOWS\\Start Menu\\Programs", "C:\\MANY"})
            files.createFolder(folder);
        pc->writeFile("C:\\WINDOWS\\NOTEPAD.EXE", "VARNEX-IMAGE host /bin/true\n");
        vx::createShortcut(machine, {"C:\\MANY\\model.lnk", "C:\\WINDOWS\\NOTEPAD.EXE", "", "", "", std::nullopt});
        const std::filesystem::path model = hostFolder(machine, "C:\\MANY\\model.lnk");
        const std::filesystem::path programs = hostFolder(machine, "C:\\WINDOWS\\Start Menu\\Programs");
        for (int g = 0; g < kGroups; ++g)
            std::filesystem::create_directory(programs / ("Group " + std::to_string(g)));
        for (int i = 0; i < entries; ++i)
            std::filesystem::copy_file(model, programs / ("Group " + std::to_string(i % kGroups)) /
                                                  ("Program " + std::to_string(i) + ".lnk"));
        std::filesystem::remove(model);
        const std::filesystem::path many = hostFolder(machine, "C:\\MANY");
        for (int i = 0; i < entries * 5; ++i)
            std::ofstream(many / ("FILE" + std::to_string(i) + ".TXT")) << "x";
        context = std::make_unique<vx::ShellContext>(machine);
    }
};

Fixture& fixture(int entries)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[entries];
    if (!f)
        f = std::make_unique<Fixture>(entries);
    return *f;
}

void paint(QWidget& widget)
{
    QPixmap picture = widget.grab();
    benchmark::DoNotOptimize(picture);
}

void BM_StartMenuFirstPaint(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vx::StartMenu menu(*f.context);
        menu.rebuild();
        paint(menu);
        paint(*menu.findChild<QMenu*>("Programs"));
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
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

void BM_FolderWindowFirstPaint(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vx::FolderWindow window(*f.context, "C:\\MANY");
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        paint(window);
    }
    state.counters["files"] = static_cast<double>(state.range(0) * 5);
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
BENCHMARK(BM_StartMenuFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMenuFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderWindowFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareIconViewFirstPaint)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
