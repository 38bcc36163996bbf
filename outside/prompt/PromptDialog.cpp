#include "outside/prompt/PromptDialog.h"

#include "platform/qt/WindowFit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vx {
namespace {

struct PromptTexts {
    const char* caption;
    const char* question;
};

// The members point to string literals, so the returned copy stays valid after the call.
PromptTexts textsOf(PromptKind kind, bool german)
{
    switch (kind) {
    case PromptKind::OpenCryptoDisk:
        return german ? PromptTexts{"Varnex - Krypto-Laufwerk", "Kennwort des Krypto-Laufwerks:"}
                      : PromptTexts{"Varnex - Crypto drive", "Password of the crypto drive:"};
    case PromptKind::ProtectionOff:
        return german ? PromptTexts{"Varnex - Schutz ausschalten", "Administrator-Kennwort:"}
                      : PromptTexts{"Varnex - Switch protection off", "Administrator password:"};
    case PromptKind::ScanMode:
        return german ? PromptTexts{"Varnex - Scanmodus", "Administrator-Kennwort:"}
                      : PromptTexts{"Varnex - Scan mode", "Administrator password:"};
    case PromptKind::AllowAccess:
        return german ? PromptTexts{"Varnex - Zugriff erlauben", "Administrator-Kennwort:"}
                      : PromptTexts{"Varnex - Allow access", "Administrator password:"};
    }
    // Reached only by a value outside the enumeration, which a cast from a number can produce.
    return {"Varnex", ""};
}

} // namespace

// The range repeats the values of PromptKind; a new kind has to widen it and get its texts above.
bool isPromptKind(int kind)
{
    return kind >= 3 && kind <= 6;
}

PromptDialog::PromptDialog(PromptKind kind, bool german)
{
    PromptTexts texts = textsOf(kind, german);
    setWindowTitle(QString::fromUtf8(texts.caption));
    setObjectName("ShowBox");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8(texts.question), this));
    m_password = new QLineEdit(this);
    m_password->setObjectName("Password");
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    if (kind == PromptKind::ProtectionOff) {
        m_startAdmin = new QCheckBox(
            german ? QString::fromUtf8("Administration starten") : QString::fromUtf8("Start the administration"), this);
        m_startAdmin->setObjectName("StartAdmin");
        layout->addWidget(m_startAdmin);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    fixDialogSize(this);
}

// The entry is still there after Cancel, so the result of exec() must decide whether it counts.
QString PromptDialog::password() const
{
    return m_password->text();
}

// False for kinds without the check box.
bool PromptDialog::startAdministration() const
{
    return m_startAdmin && m_startAdmin->isChecked();
}

} // namespace vx
