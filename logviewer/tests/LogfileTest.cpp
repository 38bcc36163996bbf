// TLogfile offscreen: what each program's copy lists, what a double click does, and what the
// delete button keeps. Message boxes are answered through the scripted UI host.
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "logviewer/LF.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TestMachine.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using vx::AllowResult;
using vx::MessageAnswer;

namespace {

// The path each test gives SetLogPath and the one init() writes, so the viewer and the test
// machine work on the same log.
constexpr const char* kLog = "C:\\VXLog.log";
// Six lines, each there for one rule: rows 0 and 3 name the same path in different letter case,
// row 1 only begins with that path, row 2 is a shortcut, row 4 names no program and row 5 ends in
// a wildcard. The guard drops row 2, so its later rows move up by one: the line without a program
// is row 3 there and row 4 in the administration's list.
const std::string kLines = "2024-05-31;12:00:00;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT\r\n"
                           "2024-05-31;12:00:01;OpFi;WRITE;C:\\GESPERRT\\A.TXT.BAK\r\n"
                           "2024-05-31;12:00:02;OpFi;EXPLORER;C:\\WINDOWS\\DESKTOP\\X.LNK\r\n"
                           "2024-05-31;12:00:03;RdFi;CALC;c:\\gesperrt\\a.txt\r\n"
                           "no program here\r\n"
                           "2024-05-31;12:00:04;OpFi;NOTEPAD;C:\\GESPERRT\\*.*\r\n";

} // namespace

// Each test works on a fresh machine, log and UI host from init(), opens a viewer, queues the
// answers its message boxes will need and then calls the double-click handler directly. What the
// viewer did is read back from the list widget, the recorded boxes, the paths in m_allowed and the
// log file. Answers have to be queued before the double click, because the boxes are answered
// while the handler runs.
class LogfileTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vx::test::TestMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    std::vector<std::string> m_allowed;
    AllowResult m_result = AllowResult::Allowed;

    // Opens a viewer with the default read options and an allow handler that only records the
    // path. The handler captures this fixture and the viewer keeps a reference to m_pc's files, so
    // a viewer must not outlive the test that opened it.
    std::unique_ptr<vx::TLogfile> open(vx::ProgramKind program)
    {
        auto viewer = std::make_unique<vx::TLogfile>(program, m_pc->files(), vx::lang::kEnglish);
        viewer->SetLogPath(kLog);
        viewer->SetAllowHandler([this](const std::string& path) {
            m_allowed.push_back(path);
            return m_result;
        });
        viewer->show();
        return viewer;
    }

    // Finds the list by its object name. findChild gives null for an unknown name, so renaming the
    // widget in the form breaks the tests here and not at compile time.
    static QListWidget* list(vx::TLogfile& viewer) { return viewer.findChild<QListWidget*>("ListBox1"); }

    static QStringList shown(vx::TLogfile& viewer)
    {
        QStringList items;
        for (int i = 0; i < list(viewer)->count(); ++i)
            items << list(viewer)->item(i)->text();
        return items;
    }

    // Selects the row first, since the handler takes no argument and works on the list's current
    // row.
    static void doubleClick(vx::TLogfile& viewer, int row)
    {
        list(viewer)->setCurrentRow(row);
        viewer.ListBox1DblClick();
    }

private slots:
    // QTest runs this before each test function, so lines removed, answers queued or paths
    // recorded by one test do not reach the next.
    void init()
    {
        m_pc = std::make_unique<vx::test::TestMachine>();
        m_pc->writeFile(kLog, kLines);
        m_ui.reset(); // the old host restores its predecessor when it goes
        m_ui = std::make_unique<vx::ScriptedUiHost>();
        m_allowed.clear();
        m_result = AllowResult::Allowed;
    }

    void guardCopyOffersNoShortcutsAndSetsItsTexts()
    {
        auto viewer = open(vx::ProgramKind::Guard);
        // Six lines in the log less the one .LNK line.
        QCOMPARE(shown(*viewer).size(), 5);
        QVERIFY(!shown(*viewer).join("\n").contains(".LNK"));
        QCOMPARE(viewer->findChild<QPushButton*>("Button1")->text(), QString("&Delete log"));
        QCOMPARE(viewer->findChild<QPushButton*>("Button2")->text(), QString("&Close"));
        QCOMPARE(viewer->windowTitle(), QString("Logfile"));
        QCOMPARE(viewer->size(), QSize(699, 391));
    }

    void allowingAsksThenRemovesOnlyTheLinesOfThatPath()
    {
        auto viewer = open(vx::ProgramKind::Guard);
        m_ui->answer(MessageAnswer::Yes);
        doubleClick(*viewer, 0);
        QCOMPARE(m_ui->boxes().size(), std::size_t(1));
        QCOMPARE(m_ui->boxes()[0].text, std::string("The program \"NOTEPAD\" has attempted to access the program "
                                                    "\"C:\\GESPERRT\\A.TXT\" . Should file access be allowed in the "
                                                    "future?"));
        QCOMPARE(m_ui->boxes()[0].buttons, vx::MessageButtons::YesNo);
        // The path reaches the allow step exactly as the clicked line spells it; letter case is
        // ignored only when the matching lines are removed.
        QCOMPARE(m_allowed, std::vector<std::string>{"C:\\GESPERRT\\A.TXT"});
        // The line of the same path in other letters goes; the .BAK of the same name stays.
        QCOMPARE(shown(*viewer),
                 QStringList({"2024-05-31;12:00:01;OpFi;WRITE;C:\\GESPERRT\\A.TXT.BAK", "no program here",
                              "2024-05-31;12:00:04;OpFi;NOTEPAD;C:\\GESPERRT\\*.*"}));
        // Allowing never writes the log.
        QCOMPARE(m_pc->readFile(kLog), kLines);
    }

    void refusalsOfTheAllowStepShowTheirTextAndKeepTheList()
    {
        struct {
            AllowResult result;
            std::string text;
        } cases[] = {{AllowResult::AlreadyDefined, "This file is already defined!"},
                     {AllowResult::NotSent, "Error in assigning directory rights"}};
        for (const auto& c : cases) {
            auto viewer = open(vx::ProgramKind::Guard);
            m_result = c.result;
            // Two boxes come up in each case: the question, answered Yes, then the refusal text,
            // closed with Ok. The recorded boxes add up over the loop, two and then four, which is
            // why the check looks at the last one.
            m_ui->answer(MessageAnswer::Yes);
            m_ui->answer(MessageAnswer::Ok);
            doubleClick(*viewer, 1);
            QCOMPARE(m_ui->boxes().back().text, c.text);
            QCOMPARE(shown(*viewer).size(), 5);
        }
    }

    // Three double clicks give two boxes: the question answered No, and the refusal of the
    // wildcard. The line without a program adds none, so a count of three would mean that it had
    // asked.
    void nothingHappensForNoWildcardsOrLinesWithoutProgram()
    {
        auto viewer = open(vx::ProgramKind::Guard);
        m_ui->answer(MessageAnswer::No);
        doubleClick(*viewer, 0);
        doubleClick(*viewer, 3); // no program: no question
        m_ui->answer(MessageAnswer::Ok);
        doubleClick(*viewer, 4); // a wildcard would widen the rule: refused before any question
        QCOMPARE(m_ui->boxes().size(), std::size_t(2));
        QCOMPARE(m_ui->boxes()[1].text, vx::lang::text(vx::texts::kNotOneFile, vx::lang::kEnglish));
        list(*viewer)->clearSelection();
        // Row -1 leaves the list without a current item; clearing the selection alone would keep
        // the current row. The handler must then return without a box.
        list(*viewer)->setCurrentRow(-1);
        viewer->ListBox1DblClick();
        QVERIFY(m_allowed.empty());
        QVERIFY(m_ui->scriptDone());
    }

    void deleteKeepsLinesAppendedAfterTheListWasFilled()
    {
        auto viewer = open(vx::ProgramKind::Guard);
        // Writes the old content plus one line, as if the guard had logged an access while the
        // viewer was open. The list still holds the earlier lines only.
        m_pc->writeFile(kLog, kLines + "2024-05-31;12:01:00;OpFi;NOTEPAD;C:\\NEW.TXT\r\n");
        viewer->findChild<QPushButton*>("Button1")->click();
        QCOMPARE(list(*viewer)->count(), 0);
        QCOMPARE(m_pc->readFile(kLog), std::string("2024-05-31;12:01:00;OpFi;NOTEPAD;C:\\NEW.TXT\r\n"));
    }

    void damagedAndHugeLogsShowWithoutCrash()
    {
        // The explicit length of 23 is needed because the text holds a zero byte, at which a plain
        // literal would end. Change the length together with the text.
        std::string bytes = std::string("d;t;OpFi;P\0Q;C:\\\x81.TXT\r\n", 23);
        for (int i = 0; i < 50; ++i)
            bytes += "d;t;OpFi;P;C:\\F" + std::to_string(i) + ".TXT\n";
        m_pc->writeFile(kLog, bytes);
        auto viewer = std::make_unique<vx::TLogfile>(vx::ProgramKind::Guard, m_pc->files(), vx::lang::kEnglish);
        viewer->SetLogPath(kLog);
        vx::AccessLogReadOptions options;
        // SetReadOptions replaces the whole structure, so the shortcut rule is given here along
        // with the cap. It must be called before show(), which fills the list.
        options.dropShortcutLines = true;
        options.maxLines = 10;
        viewer->SetReadOptions(options);
        viewer->show();
        QCOMPARE(list(*viewer)->count(), 10);
        // One damaged line and 50 plain ones make 51; with 10 shown, 41 are left out, and the
        // title must carry that number.
        QCOMPARE(viewer->OmittedLines(), std::size_t(41));
        QVERIFY(viewer->windowTitle().contains("41"));
        // The zero byte and 0x81, which Windows-1252 leaves undefined, both become U+FFFD, while
        // 0xE4 becomes the letter U+00E4.
        QCOMPARE(vx::logLineText(std::string("P\0\x81\xE4", 4)), QString("P\uFFFD\uFFFD\u00E4"));
    }

    void administrationCopyHandsThePathOverWithoutAsking()
    {
        auto viewer = std::make_unique<vx::TLogfile>(vx::ProgramKind::Admin, m_pc->files(), vx::lang::kEnglish);
        viewer->SetLogPath(kLog);
        std::vector<std::string> offered;
        bool takeOver = false;
        viewer->SetTakeOverCallback([&](const std::string& path) {
            offered.push_back(path);
            return takeOver;
        });
        viewer->show();
        QCOMPARE(list(*viewer)->count(), 6); // the administration shows .LNK lines too
        doubleClick(*viewer, 0);
        QCOMPARE(list(*viewer)->count(), 6); // not taken over: the list stays
        takeOver = true;
        doubleClick(*viewer, 3);
        QCOMPARE(offered, (std::vector<std::string>{"C:\\GESPERRT\\A.TXT", "c:\\gesperrt\\a.txt"}));
        // Row 3 is the path in small letters. Taking it over also removes row 0, which has the
        // same path in capitals, so six lines become four.
        QCOMPARE(list(*viewer)->count(), 4);
        QVERIFY(m_ui->boxes().empty());
        // A second show does not fill again: the list keeps what the double clicks left.
        viewer->hide();
        viewer->show();
        QCOMPARE(list(*viewer)->count(), 4);
    }
};

int main(int argc, char** argv)
{
    // Must be set before the application object exists, because Qt chooses its platform plugin
    // while that object is built. It lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    LogfileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LogfileTest.moc"
