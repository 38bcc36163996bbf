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

void StartMenu::addNodes(QMenu* menu, const StartMenuNode& node)
{
    for (const StartMenuNode& child : node.children) {
        if (child.group) {
            QMenu* sub = menu->addMenu(m_groupIcon, fromCp1252(child.name));
            sub->setObjectName(fromCp1252(child.name));
            addNodes(sub, child);
            if (child.children.empty())
                sub->addAction("(Empty)")->setEnabled(false);
        } else {
            QAction* action = menu->addAction(m_entryIcon, fromCp1252(child.name));
            action->setData(fromCp1252(child.path));
            const std::string path = child.path;
            connect(action, &QAction::triggered, this, [this, path] { m_context.open(path); });
        }
    }
}

void StartMenu::rebuild()
{
    clear();
    // The submenus are children of the menu, not actions: clear() leaves them.
    qDeleteAll(findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    QStyle* style = QApplication::style();
    StartMenuNode root = buildStartMenu(m_context.machine().files(), startMenuFolders(m_context.machine()));
    // The folder's own entries stand above "Programs"; other groups of the root go below it.
    StartMenuNode top{root.name, root.path, true, {}};
    StartMenuNode programs{"Programs", {}, true, {}};
    for (StartMenuNode& child : root.children) {
        if (child.group && cp1252::toUpper(child.name) == "PROGRAMS")
            programs = std::move(child);
        else
            top.children.push_back(std::move(child));
    }
    addNodes(this, top);
    if (!top.children.empty())
        addSeparator();
    QMenu* programsMenu = addMenu(m_groupIcon, "&Programs");
    programsMenu->setObjectName("Programs");
    addNodes(programsMenu, programs);
    if (programs.children.empty())
        programsMenu->addAction("(Empty)")->setEnabled(false);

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
