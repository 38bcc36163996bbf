// The Start menu.
#include "outside/shell/StartMenu.h"

#include "outside/shell/ShellContext.h"
#include "outside/shell/ShellItems.h"
#include "platform/Cp1252.h"
#include "platform/Machine.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QStyle>

namespace vx {

StartMenu::StartMenu(ShellContext& context, QWidget* parent)
    : QMenu(parent), m_context(context),
      // Made once: a style makes a new icon, with its pictures decoded, on every call.
      m_groupIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      m_entryIcon(QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon))
{
    setObjectName("StartMenu");
}

void StartMenu::addNodes(QMenu* menu, const std::vector<StartMenuNode>& nodes)
{
    for (const StartMenuNode& child : nodes) {
        if (child.group) {
            addGroup(menu, m_groupIcon, fromCp1252(child.name), child.folders)->setObjectName(fromCp1252(child.name));
        } else {
            QAction* action = menu->addAction(m_entryIcon, fromCp1252(child.name));
            action->setData(fromCp1252(child.path));
            const std::string path = child.path;
            connect(action, &QAction::triggered, this, [this, path] { m_context.open(path); });
        }
    }
}

QMenu* StartMenu::addGroup(QMenu* menu, const QIcon& icon, const QString& text, const std::vector<std::string>& folders)
{
    QMenu* sub = menu->addMenu(icon, text);
    // Filled once: a filled group holds at least its "(Empty)" line. The menu is built anew each
    // time it opens, so a group shows its folders as they are when it is first opened.
    connect(sub, &QMenu::aboutToShow, this, [this, sub, folders] {
        if (!sub->actions().isEmpty())
            return;
        addNodes(sub, readStartMenuLevel(m_context.machine().files(), folders));
        if (sub->actions().isEmpty())
            sub->addAction("(Empty)")->setEnabled(false);
    });
    return sub;
}

void StartMenu::rebuild()
{
    clear();
    // The submenus are children of the menu, not actions: clear() leaves them.
    qDeleteAll(findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    QStyle* style = QApplication::style();
    // The folders' own entries stand above "Programs"; other groups of the root go below it.
    std::vector<StartMenuNode> top;
    std::vector<std::string> programs;
    for (StartMenuNode& node : readStartMenuLevel(m_context.machine().files(), startMenuFolders(m_context.machine()))) {
        if (node.group && cp1252::toUpper(node.name) == "PROGRAMS")
            programs = std::move(node.folders);
        else
            top.push_back(std::move(node));
    }
    addNodes(this, top);
    if (!top.empty())
        addSeparator();
    addGroup(this, m_groupIcon, "&Programs", programs)->setObjectName("Programs");

    QMenu* settings = addMenu(style->standardIcon(QStyle::SP_FileDialogDetailedView), "&Settings");
    settings->setObjectName("Settings");
    connect(settings->addAction("&Control Panel"), &QAction::triggered, this,
            [this] { m_context.open(kControlPanel); });
    connect(settings->addAction("&Printers"), &QAction::triggered, this, [this] { m_context.open(kPrinters); });
    if (!m_context.policies().noRun) {
        QAction* run = addAction(style->standardIcon(QStyle::SP_MediaPlay), "&Run...");
        run->setObjectName("Run");
        connect(run, &QAction::triggered, this, &StartMenu::runRequested);
    }
    if (!m_context.policies().noClose) {
        addSeparator();
        QAction* shutDown = addAction(style->standardIcon(QStyle::SP_TitleBarCloseButton), "Sh&ut Down...");
        shutDown->setObjectName("ShutDown");
        connect(shutDown, &QAction::triggered, this, &StartMenu::shutDownRequested);
    }
}

} // namespace vx
