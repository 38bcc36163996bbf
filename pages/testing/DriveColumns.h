// What the System page's drive list shows: the columns its 26 drives take and whether every drive
// lies in the visible part of the list. Shared by the administration's and the wizard's tests.
#pragma once

#include <QListWidget>
#include <QScrollBar>
#include <QSet>
#include <QString>

namespace vx::test {

// Empty when the list shows all its drives in `columns` columns without scrolling, else what is wrong.
inline QString driveColumnsFault(const QListWidget& drives, int columns)
{
    QSet<int> lefts;
    for (int i = 0; i < drives.count(); ++i) {
        const QRect cell = drives.visualItemRect(drives.item(i));
        if (!drives.viewport()->rect().contains(cell))
            return drives.item(i)->text() + " lies outside the list";
        lefts.insert(cell.left());
    }
    if (lefts.size() != columns)
        return QString("%1 columns").arg(lefts.size());
    if (drives.verticalScrollBar()->isVisible() || drives.horizontalScrollBar()->isVisible())
        return "the list scrolls";
    return {};
}

} // namespace vx::test
