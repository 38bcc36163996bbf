// The password prompt of "VarnexDLL.dll": a caption and question per kind, a password field,
// OK and Cancel, and for kind 4 a check box to start the administration afterwards.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace vx {

enum class PromptKind { OpenCryptoDisk = 3, ProtectionOff = 4, ScanMode = 5, AllowAccess = 6 };

class PromptDialog : public QDialog {
public:
    PromptDialog(PromptKind kind, bool german);

    QString password() const;
    bool startAdministration() const;

private:
    QLineEdit* m_password;
    QCheckBox* m_startAdmin = nullptr;
};

// False for a kind the prompt does not know.
bool isPromptKind(int kind);

} // namespace vx
