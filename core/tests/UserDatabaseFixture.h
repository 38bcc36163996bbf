// A data module on a VXPWD.DB in a throw-away folder, with the errors it shows recorded.
#pragma once

#include "core/Daten.h"
#include "core/DatenMain.h"
#include "platform/testing/TempFolder.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace vx::test {

// Lets a test open several data modules on one database file and reach the same file underneath
// them. context wires a module to the file, to the replaceable write function and to shownErrors;
// open builds the module from it, while fileBytes and writeFile go past the module. Modules hold
// callbacks into the fixture and must not outlive it.
class UserDatabaseFixture {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "VXPWD.DB";
    std::vector<std::string> shownErrors;
    WriteFunction write;

    DataModuleContext context(SystemSettings settings = SystemSettings::defaults())
    {
        // Looks at write on every call, so a hook set after open still takes effect.
        auto writer = [this](int fd, const char* data, std::size_t size) {
            return write ? write(fd, data, size) : ::write(fd, data, size);
        };
        return {std::move(settings), std::make_shared<HostUserFile>(file, writer),
                [this](const std::exception& e) { shownErrors.push_back(e.what()); }};
    }
    std::unique_ptr<TVXData> open(ProgramKind program = ProgramKind::Admin)
    {
        return std::make_unique<TVXData>(program, context());
    }

    // Gives an empty string when the file cannot be opened.
    std::string fileBytes() const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void writeFile(const std::string& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }

    static TUserRecord account(std::uint32_t id, std::string name, std::string password)
    {
        TUserRecord record;
        record.Id = id;
        record.Name = std::move(name);
        record.Password = std::move(password);
        record.SecureAtLogon = 1;
        return record;
    }
};

} // namespace vx::test
