// TLogfile: the access-log viewer that the guard and the administration program both show. It
// lists the log's lines, empties the log, and turns a double-clicked line into an allowed file:
// the guard's copy asks first and allows it itself, the administration's copy hands the path to
// its owner's take-over callback. Which copy it is follows the running program.
#pragma once

#include "core/AccessLog.h"
#include "core/Program.h"
#include "lang/TextNumbers.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TLogfile;
}

namespace vx {

// What each program's copy does differently.
struct LogViewerVariant {
    bool dropShortcutLines;  // the guard offers no ".LNK" lines
    bool asksBeforeAllowing; // the guard asks (texts 208, 209, 210) and allows the file itself
    bool fillsOnCreate;      // the administration sets its texts at creation and fills only an empty list
};
const LogViewerVariant& logViewerVariant(ProgramKind program);

// A log line as the list shows it: Windows-1252 to Unicode, control characters as U+FFFD.
QString logLineText(std::string_view line);

class TLogfile : public QDialog {
public:
    // The guard's allow step for a path: AppendAllowedFile, rebuild and send.
    using AllowHandler = AllowFile;
    // The administration page's take-over: true when it took the path over.
    using TakeOverCallback = std::function<bool(const std::string& path)>;

    TLogfile(ProgramKind program, FileSystem& files, std::uint16_t language, QWidget* parent = nullptr);
    ~TLogfile() override;

    void SetLogPath(std::string path) { m_logPath = std::move(path); }
    const std::string& LogPath() const { return m_logPath; }
    void SetAllowHandler(AllowHandler handler) { m_allow = std::move(handler); }
    void SetTakeOverCallback(TakeOverCallback callback) { m_takeOver = std::move(callback); }
    // Caps for reading a huge log (tests use small ones).
    void SetReadOptions(const AccessLogReadOptions& options) { m_readOptions = options; }

    void FormCreate();
    void FormShow();
    void Button1Click();
    void Button2Click();
    void ListBox1DblClick();

    // The lines the list holds, as read.
    const std::vector<std::string>& Lines() const { return m_lines; }
    // Older lines of the file that the list does not show.
    std::size_t OmittedLines() const { return m_omitted; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const std::unique_ptr<Ui::TLogfile> m_ui;
    const LogViewerVariant& m_variant;
    FileSystem& m_files;
    std::uint16_t m_language;
    std::string m_logPath;
    AllowHandler m_allow;
    TakeOverCallback m_takeOver;
    AccessLogReadOptions m_readOptions;
    std::vector<std::string> m_lines;
    std::size_t m_omitted = 0;
    std::uint64_t m_filledAt = 0;

    void setTexts();
    void fill();
    void showLines();
    void showMessage(lang::TextId text);
    bool askToAllow(const AccessLogEntry& entry);
    // The guard's copy: the question, the allow step and what its result shows.
    void allowLine(const std::string& line, int row);
    // Removes the lines of `path` and keeps the selection near where it was.
    void removeLinesOf(const std::string& path, int selectedRow);
};

} // namespace vx
