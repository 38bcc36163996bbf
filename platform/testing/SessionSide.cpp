#include "platform/testing/SessionSide.h"

#include "platform/IniFile.h"
#include "platform/PrivilegeLine.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::test {

void drawLine(TestMachine& machine)
{
    const std::filesystem::path config = machine.machine().configFile();
    IniFile ini = IniFile::load(config);
    ini.set("session", kSessionLinuxUserKey, "nobody");
    ini.save(config, FileAccess::OwnerOnly);
    machine.machine().reloadConfig();
    // A temporary folder is born 0700; the system's folders above it are passable already.
    std::filesystem::permissions(machine.root(), std::filesystem::perms(0711));
}

int asSessionSide(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kSessionSideUid) != 0 || ::setuid(kSessionSideUid) != 0)
            _exit(255);
        _exit(work() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace vx::test
