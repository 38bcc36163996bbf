// The invalid-password dialog TVX98NoPWForm.
#include "logon/TVX98NoPWForm.h"

#include "logon/LogonLibrary.h"
#include "platform/qt/QtText.h"

#include <QStyle>

namespace vx {

TVX98NoPWForm::TVX98NoPWForm(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    ui.Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    connect(ui.Button1, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

void TVX98NoPWForm::FormCreate()
{
    LogonLibrary& library = LogonLibrary::instance();
    setWindowTitle(fromCp1252(library.text(9)));
    ui.Label1->setText(fromCp1252(library.text(10)));
}

} // namespace vx
