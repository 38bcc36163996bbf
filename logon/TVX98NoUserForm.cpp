// The new-user dialog TVX98NoUserForm: the administrator password, checked by the logon dialog.
#include "logon/TVX98NoUserForm.h"

#include "lang/TextNumbers.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "logon/TVX98NetPForm.h"
#include "platform/qt/QtText.h"
#include "ui_TVX98NoUserForm.h"

#include <QKeyEvent>
#include <QStyle>

namespace vx {

// Asks for the administrator password and, once the open logon dialog accepts it, runs the
// new-user wizard in its own place. The button and Enter in the password field both lead to
// Button3Click, which leaves the decision to CheckLogon.
TVX98NoUserForm::TVX98NoUserForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TVX98NoUserForm>())
{
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    m_ui->Edit1->installEventFilter(this);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TVX98NoUserForm::Button2Click);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TVX98NoUserForm::Button3Click);
    FormCreate();
}

TVX98NoUserForm::~TVX98NoUserForm() = default;

bool TVX98NoUserForm::isPasswordControl(const QObject* control) const
{
    return control == m_ui->Edit1 || control == m_ui->Button3;
}

std::string TVX98NoUserForm::typedPassword() const
{
    return toCp1252(m_ui->Edit1->text());
}

void TVX98NoUserForm::FormCreate()
{
    LogonLibrary& library = LogonLibrary::instance();
    setWindowTitle(fromCp1252(library.text(texts::kNewUserCaption)));
    m_ui->Label1->setText(fromCp1252(library.text(texts::kNewUserHeading)));
    m_ui->Label2->setText(fromCp1252(library.text(texts::kNewUserPrompt)));
    m_ui->Label3->setText(fromCp1252(library.text(texts::kAdminPasswordLabel)));
    m_ui->Button2->setText(fromCp1252(library.text(texts::kCancelButton)));
}

void TVX98NoUserForm::Button2Click()
{
    close();
}

void TVX98NoUserForm::Button3Click()
{
    TVX98Logon* logon = LogonLibrary::instance().openLogonDialog();
    // On a refused password, or with no logon dialog open, this dialog stays up for another try.
    if (!logon || logon->CheckLogon(m_ui->Button3) != LogonCheck::Success)
        return;
    hide();
    LogonLibrary& library = LogonLibrary::instance();
    if (TVXData* current = library.currentData()) {
        // The wizard keeps references to the machine and the data module, so both must outlive
        // exec(). Its parent is this dialog's parent, since this dialog is hidden by now.
        TVX98NetPForm wizard(library.machine(), *current, library.language, parentWidget());
        wizard.exec();
    }
    // Reached whether the wizard was finished, cancelled or never opened for lack of a data
    // module.
    close();
}

bool TVX98NoUserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->Edit1 && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button3Click();
            // Swallows the key, so that QDialog does not also press its default button for the
            // same Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vx
