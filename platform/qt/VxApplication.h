// The Qt application of every program and library window of the system. An error raised in
// an event handler reaches the top-level error box ("Varnex", the error's text) and the
// program goes on.
#pragma once

#include "platform/Error.h"

#include <QApplication>

#include <memory>
#include <string>

namespace vx {

class QtUiHost;

class VxApplication : public QApplication {
public:
    VxApplication(int& argc, char** argv);
    ~VxApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<QtUiHost> m_uiHost;
};

// Shows an error in the top-level error box.
void showErrorBox(const std::string& message);

// Runs a handler's work. A vx::Error it raises ends the work and is shown in the error box, and
// the caller goes on; the result says whether the work ran to its end. Other exceptions pass.
template <typename Work> bool runShowingErrors(Work&& work)
{
    try {
        work();
        return true;
    } catch (const Error& e) {
        showErrorBox(e.what());
        return false;
    }
}

// Makes a VxApplication for its lifetime when the process has no Qt application yet (a library
// whose caller has none), and uses the existing one otherwise. A library shares its caller's UI
// host; when the process has none installed, real message boxes serve for the scope's lifetime.
class ScopedApplication {
public:
    ScopedApplication();
    ~ScopedApplication();
    ScopedApplication(const ScopedApplication&) = delete;
    ScopedApplication& operator=(const ScopedApplication&) = delete;

private:
    int m_argc = 1;
    char m_name[8] = "varnex";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<VxApplication> m_application;
    std::unique_ptr<QtUiHost> m_uiHost;
};

} // namespace vx
