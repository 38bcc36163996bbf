/*
 * Shows the system's message requests as modal Qt boxes and turns the pressed button back into the
 * system's answer. messageBox translates icon, buttons and texts, runs the box and passes its
 * result to answerOf. Owner windows travel as handles made from widget addresses, and widgetOf
 * finds the widget again by searching those that exist now.
 */
#include "platform/qt/QtUiHost.h"

#include "platform/qt/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace vx {
namespace {

QMessageBox::StandardButtons buttonsOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached only by a value outside the enumeration; the box still gets a button to close it.
    return QMessageBox::Ok;
}

QMessageBox::Icon iconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    // A result other than the three above counts as Cancel, so it cannot pass for consent.
    default:
        return MessageAnswer::Cancel;
    }
}

} // namespace

WindowHandle handleOf(const QWidget* widget)
{
    return reinterpret_cast<WindowHandle>(widget);
}

QWidget* widgetOf(WindowHandle handle)
{
    // Only a live top-level or child widget of this process is accepted as an owner.
    for (QWidget* widget : QApplication::allWidgets())
        if (handleOf(widget) == handle)
            return widget;
    return nullptr;
}

MessageAnswer QtUiHost::messageBox(const MessageRequest& request)
{
    QMessageBox box(iconOf(request.icon), fromCp1252(request.caption), fromCp1252(request.text),
                    buttonsOf(request.buttons), widgetOf(request.owner));
    box.setObjectName("VarnexMessageBox");
    // Messages name files and accounts; a '<' in one must show, not start markup.
    box.setTextFormat(Qt::PlainText);
    // exec runs its own event loop, so timers and other events are handled before it returns.
    return answerOf(box.exec());
}

} // namespace vx
