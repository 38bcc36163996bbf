// The invalid-password dialog TVX98NoPWForm.
#include "logon/TVX98NoPWForm.h"

#include "lang/TextNumbers.h"
#include "logon/LogonLibrary.h"
#include "platform/qt/QtText.h"
#include "ui_TVX98NoPWForm.h"

#include <QStyle>

namespace vx {

// Shows one message beside a critical icon and ends when its button is pressed. The constructor
// loads the invalid-password texts through FormCreate; a caller with another message calls
// setTexts afterwards, which replaces both caption and label.
TVX98NoPWForm::TVX98NoPWForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TVX98NoPWForm>())
{
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    connect(m_ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it writes to the label that setupUi creates.
    FormCreate();
}

void TVX98NoPWForm::FormCreate()
{
    LogonLibrary& library = LogonLibrary::instance();
    setWindowTitle(fromCp1252(library.text(texts::kInvalidPasswordCaption)));
    m_ui->Label1->setText(fromCp1252(library.text(texts::kInvalidPassword)));
}

TVX98NoPWForm::~TVX98NoPWForm() = default;

void TVX98NoPWForm::setTexts(const std::string& caption, const std::string& message)
{
    setWindowTitle(fromCp1252(caption));
    m_ui->Label1->setText(fromCp1252(message));
}

} // namespace vx
