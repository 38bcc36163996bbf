// The Start menu: the entries of the Start Menu folders (groups as submenus, shortcuts as
// entries), "Settings" with the Control Panel and Printers, "Run..." and "Shut Down...". The taskbar
// builds it again from the folders each time it opens, so what the FILELOCK view hides is absent.
// A group's submenu reads its folders when it is first shown, so that opening the menu reads only
// the levels a person sees.
#pragma once

#include <QMenu>

#include <string>
#include <vector>

namespace vx {

class ShellContext;
struct StartMenuNode;

class StartMenu : public QMenu {
    Q_OBJECT

public:
    explicit StartMenu(ShellContext& context, QWidget* parent = nullptr);

    // Builds the menu from the folders and the policies now in force.
    void rebuild();

signals:
    void runRequested();
    void shutDownRequested();

private:
    ShellContext& m_context;
    QIcon m_groupIcon;
    QIcon m_entryIcon;

    void addNodes(QMenu* menu, const std::vector<StartMenuNode>& nodes);
    // A submenu for `group` that reads the group's folders when it is first shown.
    QMenu* addGroup(QMenu* menu, const QIcon& icon, const QString& text, const std::vector<std::string>& folders);
};

} // namespace vx
