// vxguard: VXGuard, the resident guard of a session on the machine. Run without --send it is the
// guard itself (single instance per machine, no window shown, a tray icon where the session has a
// tray). With --send it is a client that drives the running guard over the session bus, for the
// privileged side's scripts without a display; `varnex guard` and `varnex log allow` use it so.
#include "core/DatenMain.h"
#include "core/UserFile.h"
#include "guard/GuardControl.h"
#include "guard/SMMain.h"
#include "guard/Tray.h"
#include "lang/Lang.h"
#include "platform/Log.h"
#include "platform/Machine.h"
#include "platform/NamedMutex.h"
#include "platform/Session.h"
#include "platform/TaskList.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowService.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: vxguard [--machine DIR]\n"
    "       vxguard [--machine DIR] --send state | tray left|double|right | menu ITEM |\n"
    "                                answer BUTTON [--password-stdin] [--start-admin] |\n"
    "                                allow N [--password-stdin]\n"
    "Runs the guard of the logged-on user's session ($VARNEX_USER): it decides whether the session is\n"
    "protected, switches security on and waits behind its tray icon. A second guard of the same\n"
    "machine ends at once. SIGTERM is the end of the session: the guard closes the crypto disk,\n"
    "empties the access log and notes a proper end (\"Status\" 0), also while security is on.\n"
    "With --send it asks the running guard instead, which answers only the privileged side of the\n"
    "machine (root or the machine's owner):\n"
    "  state              security, scan mode, disk, tray, menu and the open box\n"
    "  tray BUTTON        the tray icon clicked: left, double or right\n"
    "  menu ITEM          an item of the tray menu shown now, by name (Open, Beenden,\n"
    "                     Sicherheitaktivieren1, Sicherheitdeaktivieren1, ScanModi1, DateiOK, Partition)\n"
    "  answer BUTTON      ok, cancel, yes or no for the open box or password prompt (the password\n"
    "                     from one line of standard input with --password-stdin); delete or close\n"
    "                     for the open log viewer\n"
    "  allow N            allow the file of line N of the access log, as a double click and Yes do,\n"
    "                     with the administrator's password at the log's prompt outside scan mode\n"
    "                     (typed from one line of standard input with --password-stdin, else it\n"
    "                     waits for an answer at the desktop or by answer ok)\n"
    "The exit status is 3 when no guard answers (--quiet then says nothing) and 1 when the guard\n"
    "refused the caller or could not do what was asked.\n";

constexpr const char* kGuardMutex = "VX98Main";
constexpr int kExitFailed = 1;
constexpr int kExitNoGuard = 3;
// The signal handler writes to index 1 and the event loop reads from index 0. The pair is global
// because a signal handler gets no context argument.
int g_signalPipe[2] = {-1, -1};

// Passes on one byte and leaves the work to the notifier in runGuard. The signal's number is
// dropped, as the three handled signals all mean the same end.
extern "C" void onEndingSignal(int)
{
    const char byte = 1;
    // Nothing else is safe here; a full pipe already carries the request.
    [[maybe_unused]] ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
}

// One line of standard input when asked for, else nothing.
QString passwordLine(bool fromStdin)
{
    std::string password;
    if (fromStdin)
        std::getline(std::cin, password);
    return QString::fromStdString(password);
}

int runClient(const std::vector<std::string>& words, bool passwordFromStdin, bool startAdmin, bool quiet)
{
    if (words.empty()) {
        std::cerr << "vxguard: --send needs a command\n" << kUsage;
        return 2;
    }
    const std::string& verb = words[0];
    QString method;
    QList<QVariant> arguments;
    int timeoutMs = vx::kGuardCallTimeoutMs;
    if (verb == "state" && words.size() == 1) {
        method = "State";
    } else if ((verb == "tray" || verb == "menu") && words.size() == 2) {
        method = verb == "tray" ? "Tray" : "Menu";
        arguments << QString::fromStdString(words[1]);
    } else if (verb == "answer" && words.size() == 2) {
        method = "Answer";
        arguments << QString::fromStdString(words[1]) << passwordLine(passwordFromStdin) << startAdmin;
    } else if (verb == "allow" && words.size() == 2) {
        method = "Allow";
        arguments << std::atoi(words[1].c_str()) << passwordLine(passwordFromStdin);
        timeoutMs = vx::kGuardPromptTimeoutMs;
    } else {
        std::cerr << "vxguard: unknown command for --send\n" << kUsage;
        return 2;
    }
    QString reply;
    const vx::GuardCall call = vx::callGuard(method, arguments, reply, timeoutMs);
    if (call != vx::GuardCall::Answered) {
        const bool refused = call == vx::GuardCall::Refused;
        if (!quiet || refused)
            std::cerr << "vxguard: " << reply.toStdString() << "\n";
        return refused ? kExitFailed : kExitNoGuard;
    }
    if (method == "State" || method == "Allow") {
        std::cout << reply.toStdString() << (reply.endsWith('\n') ? "" : "\n");
        return 0;
    }
    if (!reply.isEmpty()) {
        std::cerr << "vxguard: " << reply.toStdString() << "\n";
        return kExitFailed;
    }
    return 0;
}

int runGuard(vx::Machine& machine)
{
    // Out of the machine's task list, so that a user cannot end the guard from there.
    if (vx::RegisterServiceProcess(machine, 0, vx::kSimpleService) == 0)
        vx::log::warning("the guard could not register as a service process: it shows in the task list");
    const std::uint16_t language = vx::Session(machine).userDefaultLangId();
    vx::useButtonTexts(vx::lang::buttonTexts(language));
    vx::NamedMutex single(machine.runFolder(), kGuardMutex);
    if (!single.owned())
        return 0;
    QApplication::beep();

    vx::TTreiber treiber(machine);
    auto userFile = std::make_shared<vx::MachineUserFile>(machine, vx::ProgramKind::Guard,
                                                          [&machine] { return vx::machineProgramFolders(machine); });
    vx::TVXDataMain data(
        vx::DataModuleContext{vx::SystemSettings::fromMachine(machine), userFile, {}, &machine.registry()});
    vx::SystemTray tray;
    const vx::GuardParts parts{machine, treiber, data, tray, language, {}};
    vx::TVX98Main window(parts);
    // Published in every run: the privileged side's command line drives the guard of any session
    // (varnex guard status and stop, log allow), and each call is checked for its sender. The
    // commands are there before the window is announced: a client finds the guard by its window.
    vx::GuardControl control(window, parts);
    control.publish();
    if (!vx::WindowService::instance().announce(&window, "TVX98Main"))
        vx::log::warning("no session bus: the guard's window and commands are not reachable by other programs");

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return 1;
    QSocketNotifier ending(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&ending, &QSocketNotifier::activated, &window, [&window] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0)
            continue;
        window.EndSession();
    });
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, onEndingSignal);
    QObject::connect(
        &window, &vx::TVX98Main::ended, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    window.FormCreate();
    if (window.Ended())
        return 0;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    std::string machineOption;
    bool client = false;
    bool passwordFromStdin = false;
    bool startAdmin = false;
    bool quiet = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--machine" && i + 1 < argc)
            machineOption = argv[++i];
        else if (arg == "--send")
            client = true;
        else if (arg == "--password-stdin")
            passwordFromStdin = true;
        else if (arg == "--start-admin")
            startAdmin = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (client)
            words.push_back(arg);
        else {
            std::cerr << "vxguard: unexpected argument " << arg << "\n" << kUsage;
            return 2;
        }
    }
    try {
        vx::Machine machine(vx::Machine::select(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxguard: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        if (client) {
            QCoreApplication application(argc, argv);
            return runClient(words, passwordFromStdin, startAdmin, quiet);
        }
        vx::VxApplication application(argc, argv);
        application.setQuitOnLastWindowClosed(false);
        return runGuard(machine);
    } catch (const std::exception& e) {
        std::cerr << "vxguard: " << e.what() << "\n";
        return 1;
    }
}
