// The new-user dialog TVX98NoUserForm: the administrator password, checked by the logon dialog.
#include "logon/TVX98NoUserForm.h"

#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "platform/qt/QtText.h"

#include <QKeyEvent>
#include <QStyle>

namespace vx {

TVX98NoUserForm::TVX98NoUserForm(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    ui.Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    ui.Edit1->installEventFilter(this);
    connect(ui.Button2, &QPushButton::clicked, this, &TVX98NoUserForm::Button2Click);
    connect(ui.Button3, &QPushButton::clicked, this, &TVX98NoUserForm::Button3Click);
    FormCreate();
}

void TVX98NoUserForm::FormCreate()
{
    LogonLibrary& library = LogonLibrary::instance();
    setWindowTitle(fromCp1252(library.text(20000)));
    ui.Label1->setText(fromCp1252(library.text(16000)));
    ui.Label2->setText(fromCp1252(library.text(17000)));
    ui.Label3->setText(fromCp1252(library.text(18000)));
    ui.Button2->setText(fromCp1252(library.text(19000)));
}

void TVX98NoUserForm::Button2Click()
{
    close();
}

void TVX98NoUserForm::Button3Click()
{
    TVX98Logon* logon = LogonLibrary::instance().openLogonDialog;
    if (!logon || logon->CheckLogon(ui.Button3) != LogonCheck::Success)
        return;
    // The new-user wizard opens here once it exists; until then the right password only closes.
    hide();
    close();
}

bool TVX98NoUserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.Edit1 && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button3Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vx
