// A nested event loop that ends with the program (its pidfd) or the bound.
#include "guard/ProgramEndWait.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

namespace vx {

bool awaitEndServingEvents(Child& program, std::chrono::milliseconds bound)
{
    if (program.ended())
        return true;
    QEventLoop loop;
    QSocketNotifier ended(program.fd(), QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return program.ended();
}

} // namespace vx
