// The tray's host: shows the notifier items of the session's watcher (ours, or the one of a
// desktop that already has a tray) as buttons, with the item's icon and tip; a left click
// activates the item, a right click shows the item's exported menu and sends the chosen entry
// back to it.
#pragma once

#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace vx {

class TrayWatcher;

struct TrayMenuEntry {
    int id = 0;
    QString label;
    bool separator = false;
    bool enabled = true;
    bool visible = true;
    int checkState = -1; // -1 not checkable, 0 unchecked, 1 checked
    QList<TrayMenuEntry> children;
};

class TrayHost : public QWidget {
    Q_OBJECT

public:
    // `watcher` is ours when we hold the watcher's name, else null (another tray's is used).
    explicit TrayHost(TrayWatcher* watcher, QWidget* parent = nullptr);

    // The items shown, as "SERVICE/PATH".
    QStringList items() const { return m_buttons.keys(); }
    QToolButton* buttonOf(const QString& item) const { return m_buttons.value(item); }

    // Fetches the item's menu; menuReady follows with the entries. An item that exports no menu gets
    // none, and is asked to show its own (ContextMenu), as the guard's icon does.
    void loadMenu(const QString& item);
    // Sends a chosen menu entry to the item.
    void clickMenuEntry(const QString& item, int id);
    // A left click: the item's Activate.
    void activate(const QString& item);
    // ContextMenu of the item: it shows its own menu at the cursor.
    void askForContextMenu(const QString& item);

signals:
    void itemsChanged();
    void menuReady(const QString& item, const QList<TrayMenuEntry>& entries);

private slots:
    void addItem(const QString& item);
    void removeItem(const QString& item);
    void refreshItem(const QString& item);
    void onNewIcon();

private:
    QHBoxLayout* m_layout;
    QHash<QString, QToolButton*> m_buttons;
    QPointer<QMenu> m_openMenu;

    void registerWithWatcher(TrayWatcher* watcher);
    void showMenu(const QString& item, const QList<TrayMenuEntry>& entries);
};

} // namespace vx

Q_DECLARE_METATYPE(vx::TrayMenuEntry)
