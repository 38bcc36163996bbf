// The Start menu: the entries of the Start Menu folders (groups as submenus, shortcuts as
// entries), "Settings" with the Control Panel and Printers, "Run..." and "Shut Down...". The taskbar
// builds it again from the folders each time it opens, so what the FILELOCK view hides is absent.
#pragma once

#include <QMenu>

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

    void addNodes(QMenu* menu, const StartMenuNode& node);
};

} // namespace vx
