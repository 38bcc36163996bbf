// The access-log viewer on a 100,000-line log (one line in ten a ".LNK" line the guard does not
// offer), offscreen: filling TLogfile and `varnex log show`, next to the floor they stand on in
// the same run: the bare read into lines, and a plain QListWidget::addItems of the same lines.
// Then the removal after an allow when half of the lines name the allowed path, over growing
// logs, for the core step and for the viewer: the time must grow linearly (no quadratic cost).
// Peak memory is reported as the counter peak_rss_mb (the process's high-water mark after the
// case, so in the order the cases run).
//
//   build/bin/vx_logviewer_bench --benchmark_repetitions=5 --benchmark_format=json | bench/compare.py
#include "core/AccessLog.h"
#include "lang/Lang.h"
#include "logviewer/LF.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TestMachine.h"

#include <QListWidget>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include <memory>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace vx;

constexpr const char* kLog = "C:\\VXLog.log";
constexpr int kLines = 100'000;

std::string logLine(int i, bool allowedPath = false)
{
    std::string path = allowedPath ? "C:\\GESPERRT\\A.TXT"
                                   : "C:\\DATA\\FOLDER" + std::to_string(i % 97) + "\\FILE" + std::to_string(i) +
                                         (i % 10 == 0 ? ".LNK" : ".TXT");
    return "2024-05-31;12:" + std::to_string(10 + i % 50) + ":00;OpFi;NOTEPAD;" + path;
}

// A machine with a log of `lines` lines; every other line names C:\GESPERRT\A.TXT when `half`.
test::TestMachine& machineWith(int lines, bool half)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<test::TestMachine>> machines;
    auto& slot = machines[{lines, half}];
    if (!slot) {
        slot = std::make_unique<test::TestMachine>();
        std::string bytes;
        for (int i = 0; i < lines; ++i)
            bytes += logLine(i, half && i % 2 == 0) + "\r\n";
        slot->writeFile(kLog, bytes);
    }
    return *slot;
}

double peakRssMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BareReadIntoLines(benchmark::State& state)
{
    test::TestMachine& pc = machineWith(kLines, false);
    for (auto _ : state) {
        std::vector<std::string> lines;
        pc.files().readLines(kLog, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_BareReadIntoLines)->Unit(benchmark::kMillisecond);

void BM_PlainListWidgetAddItems(benchmark::State& state)
{
    test::TestMachine& pc = machineWith(kLines, false);
    for (auto _ : state) {
        std::vector<std::string> lines;
        pc.files().readLines(kLog, lines);
        QStringList items;
        items.reserve(static_cast<qsizetype>(lines.size()));
        for (const std::string& line : lines)
            items << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        QListWidget list;
        list.addItems(items);
        benchmark::DoNotOptimize(list.count());
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_PlainListWidgetAddItems)->Unit(benchmark::kMillisecond);

void BM_TLogfileFill(benchmark::State& state)
{
    test::TestMachine& pc = machineWith(kLines, false);
    for (auto _ : state) {
        TLogfile viewer(ProgramKind::Guard, pc.files(), lang::kEnglish);
        viewer.SetLogPath(kLog);
        viewer.FormShow();
        benchmark::DoNotOptimize(viewer.Lines().size());
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_TLogfileFill)->Unit(benchmark::kMillisecond);

// `varnex log show` to /dev/null in its own process: wall time. (Its peak memory is best read
// with /usr/bin/time -v: Linux keeps the spawning process's high-water mark across exec.)
void BM_VarnexLogShow(benchmark::State& state)
{
    test::TestMachine& pc = machineWith(kLines, false);
    const std::string root = pc.root().string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {VARNEX_PROGRAM, "--machine", root.c_str(), "log", "show", nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, VARNEX_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("cannot start varnex");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_VarnexLogShow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lines that stay after an allow, half of them matching: linear in the log's size.
void BM_RemoveAfterAllow(benchmark::State& state)
{
    test::TestMachine& pc = machineWith(static_cast<int>(state.range(0)), true);
    std::vector<std::string> lines;
    pc.files().readLines(kLog, lines);
    for (auto _ : state) {
        std::vector<std::string> kept = linesWithoutPath(lines, "C:\\GESPERRT\\A.TXT");
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RemoveAfterAllow)->RangeMultiplier(2)->Range(12'500, 100'000)->Complexity()->Unit(benchmark::kMillisecond);

// The same in the viewer: a double click and Yes on a matching line, list rebuilt.
void BM_TLogfileAllowHalf(benchmark::State& state)
{
    test::TestMachine& pc = machineWith(static_cast<int>(state.range(0)), true);
    ScriptedUiHost answers;
    for (auto _ : state) {
        state.PauseTiming();
        TLogfile viewer(ProgramKind::Guard, pc.files(), lang::kEnglish);
        viewer.SetLogPath(kLog);
        viewer.SetAllowHandler([](const std::string&) { return AllowResult::Allowed; });
        viewer.FormShow();
        viewer.findChild<QListWidget*>("ListBox1")->setCurrentRow(0);
        answers.answer(MessageAnswer::Yes);
        state.ResumeTiming();
        viewer.ListBox1DblClick();
        benchmark::DoNotOptimize(viewer.Lines().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TLogfileAllowHalf)
    ->RangeMultiplier(2)
    ->Range(12'500, 100'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
