// "MPR.dll" PwdChangePasswordA, loaded by Windows name and answered offscreen: the new password
// reaches VXPWP's silent set-password call; different entries, cancel, a provider that is not
// enabled and an account that VXPWP does not know change nothing.
#include "logon/tests/LogonMachine.h"
#include "logon/tests/ModalAnswers.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/ProgramImage.h"
#include "platform/qt/VxApplication.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

constexpr const char* kProviderKey = "System\\CurrentControlSet\\Control\\PwdProvider\\VXPWP";

void press(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>("Buttons")->button(which)->click();
}

void typeBoth(QWidget* dialog, const QString& first, const QString& second)
{
    for (auto [name, text] : {std::pair{"NewPassword", first}, std::pair{"ConfirmPassword", second}}) {
        auto* field = dialog->findChild<QLineEdit*>(name);
        field->clear();
        QTest::keyClicks(field, text);
    }
}

} // namespace

class ChangePasswordTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<vx::Library> m_mpr;
    vx::api::PwdChangePasswordFn m_change = nullptr;

    std::uint32_t change(const char* account, const char* provider = "VXPWP")
    {
        vx::api::ChangePasswordInfo info{account, nullptr, 0};
        vx::test::ModalDeadline deadline;
        return m_change(provider, 0, 0, &info);
    }

    // VXPWP's silent check, as another program of the machine asks it.
    int check(const char* account, const char* password)
    {
        auto library = vx::Library::load(m_pc->machine(), "VXPWP.dll");
        auto entry = library ? library->function<vx::api::VX98LogonDialogFn>("VX98LogonDialog") : nullptr;
        if (!entry)
            return -1;
        std::string name = account, typed = password;
        return entry(name.data(), typed.data(), 1, 1);
    }

private slots:
    void initTestCase()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        m_mpr = vx::Library::load(m_pc->machine(), "MPR.dll");
        QVERIFY(m_mpr);
        m_change = m_mpr->function<vx::api::PwdChangePasswordFn>("PwdChangePasswordA");
        QVERIFY(m_change);
    }

    void cleanup() { vx::test::cancelPendingAnswers(); }

    void init()
    {
        m_pc->resetUsers();
        m_pc->setProviderChangeStatus(1);
    }

    void newPasswordIsStoredThroughTheProvider()
    {
        QString account, provider;
        int maxLength = 0;
        whenModal("ChangePassword", [&](QWidget* dialog) {
            account = dialog->findChild<QLabel*>("Account")->text();
            provider = dialog->findChild<QLabel*>("Provider")->text();
            maxLength = dialog->findChild<QLineEdit*>("NewPassword")->maxLength();
            typeBoth(dialog, "brand new", "brand new");
            press(dialog, QDialogButtonBox::Ok);
        });
        QCOMPARE(change("Anna"), 0u);
        QCOMPARE(account, QString("Anna"));
        QCOMPARE(provider, QString("Varnex"));
        QCOMPARE(maxLength, 20);
        QCOMPARE(check("Anna", "brand new"), 1);
        QCOMPARE(check("Anna", LogonMachine::kAnnaPassword), 0);
    }

    void differentEntriesAreRefusedUntilTheyMatch()
    {
        bool stayedOpen = false, told = false, cleared = false;
        whenModal("ChangePassword", [&](QWidget* dialog) {
            QVERIFY(!dialog->findChild<QLabel*>("Mismatch")->isVisible());
            typeBoth(dialog, "one", "two");
            press(dialog, QDialogButtonBox::Ok);
            stayedOpen = QApplication::activeModalWidget() == dialog && dialog->isVisible();
            told = dialog->findChild<QLabel*>("Mismatch")->isVisible();
            cleared = dialog->findChild<QLineEdit*>("NewPassword")->text().isEmpty() &&
                      dialog->findChild<QLineEdit*>("ConfirmPassword")->text().isEmpty();
            typeBoth(dialog, "two", "two");
            press(dialog, QDialogButtonBox::Ok);
        });
        QCOMPARE(change("Anna"), 0u);
        QVERIFY(stayedOpen);
        QVERIFY(told);
        QVERIFY(cleared);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>("two"));
    }

    void cancelAfterAMismatchChangesNothing()
    {
        whenModal("ChangePassword", [](QWidget* dialog) {
            typeBoth(dialog, "one", "two");
            press(dialog, QDialogButtonBox::Ok);
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(change("Anna") != 0u);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void cancelChangesNothing()
    {
        whenModal("ChangePassword", [](QWidget* dialog) {
            typeBoth(dialog, "new", "new");
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(change("Anna") != 0u);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void providerNotEnabledShowsNoDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("status 0") << 0;
        QTest::newRow("status 2") << 2;
        QTest::newRow("no status") << -1;
    }
    void providerNotEnabledShowsNoDialog()
    {
        QFETCH(int, status);
        if (status >= 0)
            m_pc->setProviderChangeStatus(static_cast<std::uint32_t>(status));
        else
            m_pc->machine().registry().deleteValue(vx::RegRoot::LocalMachine, kProviderKey, "Status3");
        vx::test::ModalWatch dialogs("ChangePassword");
        QVERIFY(change("Anna") != 0u);
        QCOMPARE(dialogs.seen(), 0);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void unknownProviderOrAccountIsRefused()
    {
        vx::test::ModalWatch dialogs("ChangePassword");
        QVERIFY(change("Anna", "NOSUCH") != 0u);
        QCOMPARE(dialogs.seen(), 0);
        whenModal("ChangePassword", [](QWidget* dialog) {
            typeBoth(dialog, "new", "new");
            press(dialog, QDialogButtonBox::Ok);
        });
        QVERIFY(change("Nobody") != 0u);
        QCOMPARE(m_pc->storedPassword("Nobody"), std::nullopt);
    }

    void withoutTheProviderLibraryNothingIsStored()
    {
        QCOMPARE(m_pc->test().files().deleteFile("C:\\VARNEX\\VXPWP.DLL"), vx::WinError::Success);
        whenModal("ChangePassword", [](QWidget* dialog) {
            typeBoth(dialog, "new", "new");
            press(dialog, QDialogButtonBox::Ok);
        });
        const std::uint32_t result = change("Anna");
        m_pc->test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxpwp"}));
        QVERIFY(result != 0u);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    ChangePasswordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ChangePasswordTest.moc"
