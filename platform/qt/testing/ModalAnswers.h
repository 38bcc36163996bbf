// Answering the modal windows of the test process as a user would: wait until a modal window
// with a given object name is open, then act on it. Modal forms, the ShowBox prompt and the
// change-password dialog of MPR are answered this way; message boxes of the UI host go through
// ScriptedUiHost instead.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vx::test {

inline constexpr int kModalTimeoutMs = 5000;

// The owner of the answers still waiting for their window.
inline QObject& pendingAnswers()
{
    static QObject owner;
    return owner;
}

// Drops the answers whose window never opened, so that they cannot act in the next test.
inline void cancelPendingAnswers()
{
    for (QObject* answer : pendingAnswers().children())
        delete answer;
}

// Runs `answer` on the modal window named `objectName` once it is the active modal window; the
// test fails when none opens within kModalTimeoutMs.
inline void whenModal(const QString& objectName, std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer(&pendingAnswers());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, objectName, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == objectName) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        if (clock->elapsed() > kModalTimeoutMs) {
            timer->stop();
            timer->deleteLater();
            QFAIL(qPrintable("no modal window " + objectName + " opened"));
        }
    });
    timer->start(10);
}

// Fails the test and closes the active modal window, again every second, when the flow it
// guards has not ended within `deadlineMs`: a flow that went wrong ends instead of hanging.
// `closeByForce` may close a window that refuses close() and returns true when it did.
class ModalDeadline {
public:
    explicit ModalDeadline(std::function<bool(QWidget*)> closeByForce = {}, int deadlineMs = 30000)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, closeByForce] {
            m_timer.setInterval(1000);
            if (QWidget* modal = QApplication::activeModalWidget(); modal && !(closeByForce && closeByForce(modal)))
                modal->close();
            QFAIL("the flow did not end in time");
        });
        m_timer.start(deadlineMs);
    }

private:
    QTimer m_timer;
};

// Counts the modal windows named `objectName` that open while it lives, and rejects each at once
// (for flows in which such a window must not appear).
class ModalWatch {
public:
    explicit ModalWatch(const QString& objectName) : m_name(objectName)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == m_name && modal->isVisible()) {
                ++m_seen;
                modal->close();
            }
        });
        m_timer.start(10);
    }
    int seen() const { return m_seen; }

private:
    QString m_name;
    QTimer m_timer;
    int m_seen = 0;
};

} // namespace vx::test
