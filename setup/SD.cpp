// The setup window TForm1.
#include "setup/SD.h"

#include "lang/Lang.h"
#include "platform/Log.h"
#include "platform/Session.h"
#include "platform/UiHost.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "ui_SD.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>

// The picture is a resource of a static library, which registers it before its first use (the
// macro works only outside every namespace).
static void initSetupResources()
{
    Q_INIT_RESOURCE(setup);
}

namespace vx {
// The order of the body matters: setupUi creates the widgets that every later line uses, and
// FormCreate comes last because it fills them with text.
TForm1::TForm1(Machine& machine, SystemSettings settings, QWidget* parent)
    : QDialog(parent), m_machine(machine), m_settings(std::move(settings)), m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Has to run before the pixmap below is loaded, or its ":/setup" path is not found and the
    // picture stays empty.
    initSetupResources();
    m_ui->Image1->setPixmap(QPixmap(":/setup/LogonBanner.svg"));
    // The filter sees a key before the field does, which lets eventFilter take Enter away from the
    // dialog.
    m_ui->Edit3->installEventFilter(this);
    m_ui->Edit4->installEventFilter(this);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    FormCreate();
}

TForm1::~TForm1() = default;

std::string TForm1::text(lang::TextId number) const
{
    return lang::text(number, m_language);
}

void TForm1::message(const std::string& text, MessageIcon icon)
{
    uiHost().messageBox({handleOf(this), text, "Varnex", MessageButtons::Ok, icon});
}

namespace {

constexpr qreal kPictureWordsPoints = 6;
constexpr qreal kSmallestPictureWordsPoints = 4;
constexpr int kPictureButtonFrame = 4;

// The picture is a miniature of the logon dialog: a button's words are set as small as it takes
// to show them whole, in either language.
void fitPictureWords(QPushButton* button)
{
    QFont font = button->font();
    font.setPointSizeF(kPictureWordsPoints);
    const QString words = QString(button->text()).remove('&');
    while (font.pointSizeF() > kSmallestPictureWordsPoints &&
           QFontMetrics(font).horizontalAdvance(words) + kPictureButtonFrame > button->width())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    button->setFont(font);
}

} // namespace

void TForm1::FormCreate()
{
    Session session(m_machine);
    m_language = session.systemDefaultLangId();
    useButtonTexts(lang::buttonTexts(m_language));
    auto set = [this](QLabel* label, lang::TextId number) { label->setText(fromCp1252(text(number))); };
    set(m_ui->Label7, texts::kAskAdminPassword);
    set(m_ui->Label6, texts::kSetupPasswordLabel);
    set(m_ui->Label8, texts::kVerifyPasswordLabel);
    set(m_ui->Label2, texts::kKeepPassword);
    set(m_ui->Label3, texts::kRemakeUsers);
    m_ui->Panel3->setText(fromCp1252("  " + text(texts::kLogonCaption)));
    set(m_ui->Label11, texts::kLogonSlogan);
    set(m_ui->Label4, texts::kLogonPrompt);
    set(m_ui->Label9, texts::kUserNameLabel);
    set(m_ui->Label10, texts::kUserPasswordLabel);
    const lang::TextId buttons[] = {texts::kLogonButton, texts::kNewUserButton, texts::kChangePasswordButton,
                                    texts::kShutdownButton, texts::kInfoButton};
    QPushButton* pictures[] = {m_ui->PictureButton1, m_ui->PictureButton2, m_ui->PictureButton3, m_ui->PictureButton4,
                               m_ui->PictureButton5};
    for (int i = 0; i < 5; ++i) {
        pictures[i]->setText(fromCp1252(text(buttons[i])));
        fitPictureWords(pictures[i]);
    }
    m_programFolder = m_machine.programFolder();
    m_windowsFolder = session.windowsFolder();
}

void TForm1::Button1Click()
{
    close();
}

// QDialog's own reject hides the dialog without a close event. Going through close() makes Escape
// pass FormCloseQuery like the button does.
void TForm1::reject()
{
    close();
}

bool TForm1::FormCloseQuery()
{
    const std::string password = toCp1252(m_ui->Edit3->text());
    const std::vector<lang::TextId> faults = SetupPasswordFaults(password, toCp1252(m_ui->Edit4->text()));
    for (lang::TextId fault : faults)
        message(text(fault), MessageIcon::Warning);
    if (!faults.empty()) {
        m_ui->Edit3->setFocus();
        return false;
    }
    m_outcome = RunSetup(m_machine, m_settings, password);
    // Failures are told, and the window closes all the same: the setup ran once.
    if (!m_outcome->done()) {
        // The window speaks the machine's language; what exactly failed goes to the log.
        log::warning("setup: " + DescribeSetupOutcome(*m_outcome));
        message(text(texts::kSetupFailed) + text(SetupOutcomeText(m_outcome->result)), MessageIcon::Error);
    }
    return true;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery()) {
        event->accept();
        // The dialog's result follows the setup, not the closing: a setup that failed still closes
        // the window but ends as Rejected.
        done(m_outcome && m_outcome->done() ? QDialog::Accepted : QDialog::Rejected);
    } else {
        event->ignore();
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_ui->Edit3 || watched == m_ui->Edit4) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            // Swallows the key. Passed on, Enter could press the dialog's default button and start
            // the close from the first field.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vx
