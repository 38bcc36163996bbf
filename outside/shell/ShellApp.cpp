// The running shell.
#include "outside/shell/ShellApp.h"

#include "outside/shell/DesktopWindow.h"
#include "outside/shell/FolderWindow.h"
#include "outside/shell/ShellService.h"
#include "outside/shell/TrayWatcher.h"
#include "platform/Log.h"
#include "platform/Machine.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowService.h"

#include <QFileInfo>
#include <QListView>

namespace vx {
namespace {

// The window service serves child windows where it can; the shell's own object serves them always.
template <class Service> void announceChild(Service& service, QWidget* child, const QString& parentClass)
{
    // The test depends on the template parameter, so for a service without this call the line is
    // dropped at compile time; in a plain function it would not compile.
    if constexpr (requires { service.announceChild(child, parentClass, parentClass); })
        service.announceChild(child, parentClass, child->objectName());
}

} // namespace

ShellApp::ShellApp(Machine& machine, QObject* parent)
    : QObject(parent), m_context(machine), m_watcher(std::make_unique<TrayWatcher>())
{
    // Without the watcher the pointer stays null: the desktop is built with null, and
    // ownsTrayWatcher() answers false.
    if (!m_watcher->start()) {
        log::info("another tray serves the notifier items; the taskbar shows them as one more host");
        m_watcher.reset();
    }
    m_desktop = std::make_unique<DesktopWindow>(m_context, m_watcher.get());
    WindowService& windows = WindowService::instance();
    // The desktop is under every window, not one of them.
    WindowService::keepOffTaskList(m_desktop.get());
    if (!windows.announce(m_desktop.get(), m_desktop->objectName()))
        log::warning("the desktop is not announced: no session bus");
    announceChild(windows, m_desktop->iconView(), m_desktop->objectName());
    // The service learns only whether a window opened: a path that is no folder makes openFolder()
    // return null, which becomes false.
    m_service = new ShellService(
        m_desktop.get(), m_desktop->iconView(), [this](const QString& path) { return openFolder(path) != nullptr; },
        this);
    // Set before start(), so the runner is in place when the service starts. The result of run()
    // is not passed back.
    m_service->setRunner([this](const QString& commandLine) { m_context.run(toCp1252(commandLine)); });
    m_service->start();

    // refresh() reads drives and policies again and emits policiesChanged(), on which each open
    // folder window lists its place anew.
    connect(&windows, &WindowService::settingChanged, this, [this] { m_context.refresh(); });
    connect(&m_context, &ShellContext::folderRequested, this, [this](const QString& path) { openFolder(path); });
    connect(&m_notices, &QFileSystemWatcher::directoryChanged, this, &ShellApp::noticesChanged);
    connect(&m_notices, &QFileSystemWatcher::fileChanged, this, &ShellApp::noticesChanged);
    watchNotices();
}

ShellApp::~ShellApp() = default;

// Runs at the start and after each change. The watcher forgets a file that was deleted or
// replaced, so it is added again as soon as it exists; the contains() tests avoid adding a path
// twice. Watching the folder is what reveals a file created later.
void ShellApp::watchNotices()
{
    std::error_code ignored;
    std::filesystem::create_directories(m_context.machine().runFolder(), ignored);
    const QString run = QString::fromStdString(m_context.machine().runFolder().string());
    const QString file = run + "/ShellChanges.txt";
    if (!m_notices.directories().contains(run) && QFileInfo(run).isDir())
        m_notices.addPath(run);
    if (!m_notices.files().contains(file) && QFileInfo::exists(file))
        m_notices.addPath(file);
    // A missing file has size 0, so the first notice written to a new file already counts as a
    // change.
    m_noticesSize = QFileInfo(file).size();
}

void ShellApp::noticesChanged()
{
    // The run folder changes for many reasons (mutexes, sockets); only a new notice counts.
    const qint64 before = m_noticesSize;
    // Overwrites m_noticesSize, so the old size is saved first. Growth from 40 to 55 bytes
    // refreshes the shell; a new socket beside the file leaves 55 and does nothing.
    watchNotices();
    if (m_noticesSize != before)
        m_context.refresh();
}

FolderWindow* ShellApp::openFolder(const QString& path)
{
    if (!path.startsWith("::") && !m_context.machine().files().isFolder(toCp1252(path)))
        return nullptr;
    // Has no parent and deletes itself when closed, so the returned pointer is valid only until
    // then.
    auto* window = new FolderWindow(m_context, path);
    window->show();
    return window;
}

} // namespace vx
