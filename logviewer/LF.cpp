// The access-log viewer.
#include "logviewer/LF.h"

#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/UiHost.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "ui_TLogfile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <array>

namespace vx {
namespace {

// Windows-1252 byte to UTF-16, control characters (C0, DEL and the C1 range the five unassigned
// bytes map to) as the replacement character, so that a damaged log still shows line by line.
const std::array<char16_t, 256>& displayTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString s = fromCp1252(std::string_view(&byte, 1));
            const char16_t c = s.isEmpty() ? u'\uFFFD' : s.at(0).unicode();
            // Printable characters pass through: byte 0x41 stays "A" and 0x80 becomes the euro
            // sign, while a tab (0x09) becomes U+FFFD.
            t[static_cast<std::size_t>(b)] = (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? u'\uFFFD' : c;
        }
        return t;
    }();
    return table;
}

} // namespace

const LogViewerVariant& logViewerVariant(ProgramKind program)
{
    static const LogViewerVariant guard{true, true, false};
    static const LogViewerVariant admin{false, false, true};
    return program == ProgramKind::Guard ? guard : admin;
}

// Each byte gives exactly one UTF-16 unit, so the string can be allocated uninitialized at the
// line's size and filled completely. The cast to unsigned char keeps bytes from 0x80 up from
// becoming negative indexes.
QString logLineText(std::string_view line)
{
    const auto& table = displayTable();
    QString text(static_cast<qsizetype>(line.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : line)
        *out++ = QChar(table[static_cast<unsigned char>(c)]);
    return text;
}

TLogfile::TLogfile(ProgramKind program, FileSystem& files, std::uint16_t language, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TLogfile>()), m_variant(logViewerVariant(program)), m_files(files),
      m_language(language)
{
    m_ui->setupUi(this);
    m_readOptions.dropShortcutLines = m_variant.dropShortcutLines;
    connect(m_ui->Button1, &QPushButton::clicked, this, &TLogfile::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TLogfile::Button2Click);
    connect(m_ui->ListBox1, &QListWidget::itemDoubleClicked, this, &TLogfile::ListBox1DblClick);
    if (m_variant.fillsOnCreate)
        FormCreate();
}

TLogfile::~TLogfile() = default;

void TLogfile::FormCreate()
{
    setTexts();
}

void TLogfile::setTexts()
{
    m_ui->Button1->setText(fromCp1252(lang::text(texts::kDeleteLogButton, m_language)));
    m_ui->Label1->setText(fromCp1252(lang::text(texts::kLogfileLabel, m_language)));
    m_ui->Button2->setText(fromCp1252(lang::text(texts::kCloseButton, m_language)));
}

void TLogfile::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centres the dialog in the screen area left free by panels. With a 1920x1040 area at the
    // origin and a 400x300 dialog, (959,519) minus (199,149) moves it to (760,370).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TLogfile::FormShow()
{
    // Without fillsOnCreate, every show sets the texts and rereads the log. With it, the
    // constructor has already set the texts, and the log is read only while m_lines is empty, so a
    // filled list survives hiding and showing again.
    if (!m_variant.fillsOnCreate) {
        setTexts();
        fill();
    } else if (m_lines.empty()) {
        fill();
    }
}

void TLogfile::fill()
{
    AccessLogView view = readAccessLog(m_files, m_logPath, m_readOptions);
    m_lines = std::move(view.lines);
    m_omitted = view.omitted;
    m_filledAt = view.filledAt;
    showLines();
    QString caption = QStringLiteral("Logfile");
    if (m_omitted > 0)
        caption +=
            " (" + fromCp1252(lang::text(texts::kOlderLinesNotShown, m_language)) + QString::number(m_omitted) + ")";
    setWindowTitle(caption);
}

void TLogfile::showLines()
{
    QStringList items;
    items.reserve(static_cast<qsizetype>(m_lines.size()));
    for (const std::string& line : m_lines)
        items << logLineText(line);
    // addItems appends, so the old rows must go first to keep row n equal to m_lines[n].
    m_ui->ListBox1->clear();
    m_ui->ListBox1->addItems(items);
}

void TLogfile::Button1Click()
{
    m_ui->ListBox1->clear();
    m_lines.clear();
    m_omitted = 0;
    // Lines the driver appended after the list was filled are kept: they were never shown.
    if (!clearAccessLog(m_files, m_logPath, m_filledAt))
        showErrorBox("cannot write " + m_logPath);
    // Reset only after clearAccessLog has used the old value.
    m_filledAt = 0;
}

void TLogfile::Button2Click()
{
    close();
}

void TLogfile::showMessage(lang::TextId text)
{
    uiHost().messageBox({handleOf(this), lang::text(text, m_language), "Varnex", MessageButtons::Ok});
}

bool TLogfile::askToAllow(const AccessLogEntry& entry)
{
    const std::string question = lang::text(texts::kAccessQuestionStart, m_language) + entry.program +
                                 lang::text(texts::kAccessQuestionMiddle, m_language) + entry.path +
                                 lang::text(texts::kAccessQuestionEnd, m_language);
    return uiHost().messageBox({handleOf(this), question, "Varnex", MessageButtons::YesNo}) == MessageAnswer::Yes;
}

void TLogfile::ListBox1DblClick()
{
    const int row = m_ui->ListBox1->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_lines.size() || !m_ui->ListBox1->currentItem()->isSelected())
        return;
    const std::string& line = m_lines[static_cast<std::size_t>(row)];
    if (m_variant.asksBeforeAllowing) {
        allowLine(line, row);
        return;
    }
    const AccessLogEntry entry = splitAccessLogLine(line);
    if (!isAllowablePath(entry.path)) {
        showMessage(texts::kNotOneFile);
        return;
    }
    if (m_takeOver && m_takeOver(entry.path))
        removeLinesOf(entry.path, row);
}

void TLogfile::allowLine(const std::string& line, int row)
{
    // The guard's copy offers nothing for a line that names no program or no path.
    if (const AccessLogEntry entry = splitAccessLogLine(line); entry.program.empty() || entry.path.empty() || !m_allow)
        return;
    const LineAllowance outcome =
        allowLogLine(line, m_allow, [this](const AccessLogEntry& entry) { return askToAllow(entry); });
    switch (outcome.result) {
    case AllowResult::Allowed:
        removeLinesOf(outcome.path, row);
        break;
    case AllowResult::AlreadyDefined:
        showMessage(texts::kAlreadyDefined);
        break;
    case AllowResult::NotSent:
        showMessage(texts::kDirectoryRightsError);
        break;
    case AllowResult::NotAllowable:
        showMessage(texts::kNotOneFile);
        break;
    case AllowResult::Declined:
        break;
    }
}

void TLogfile::removeLinesOf(const std::string& path, int selectedRow)
{
    m_lines = linesWithoutPath(std::move(m_lines), path);
    showLines();
    // Keeps the current row near the old position: with selectedRow 7 and 5 lines left, row 4
    // becomes current. NoUpdate leaves it unselected. An empty list has no row to choose.
    if (!m_lines.empty())
        m_ui->ListBox1->setCurrentRow(std::min(selectedRow, static_cast<int>(m_lines.size()) - 1),
                                      QItemSelectionModel::NoUpdate);
}

} // namespace vx
