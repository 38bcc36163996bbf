// What every window of the shell shares: the machine, the policy values in force, and opening
// things (folders in folder windows, programs through the process starter, documents with the
// desktop's application). Windows ask it and listen to policiesChanged to refresh themselves.
#pragma once

#include "outside/shell/ShellPolicies.h"

#include <QObject>
#include <QString>

#include <string>

namespace vx {

class Machine;

// Folder windows open on paths; these two are the shell's own places.
inline constexpr const char* kMyComputer = "::MyComputer";
inline constexpr const char* kControlPanel = "::ControlPanel";
inline constexpr const char* kPrinters = "::Printers";

class ShellContext : public QObject {
    Q_OBJECT

public:
    explicit ShellContext(Machine& machine, QObject* parent = nullptr);

    Machine& machine() { return m_machine; }
    const ShellPolicies& policies() const { return m_policies; }

    // Reads the policy values again; policiesChanged follows when anything the shell shows may
    // differ (always: a change notice may also mean changed folders).
    void refresh();

    // Opens a Windows path (or one of the shell's places) as a double click does. Failures are
    // shown in a message box with the path's name as caption; false then.
    bool open(const std::string& path);
    // Runs a command line as the Run dialog does: a program with arguments, a folder or a document.
    bool run(const std::string& commandLine);

signals:
    void policiesChanged();
    // A folder window is asked for (a Windows path or a shell place).
    void folderRequested(const QString& path);

private:
    Machine& m_machine;
    ShellPolicies m_policies;

    void report(const std::string& path, const std::string& text);
    void restricted();
};

} // namespace vx
