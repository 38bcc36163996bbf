// What the administration's own pages need of its window beyond what every page needs: the
// program folder, help, the account switch, and the Driver page's list for the support dump.
#pragma once

#include "pages/PageHost.h"

#include <string>
#include <vector>

namespace vx {

class AdministrationHost : public PageHost {
public:
    // With a trailing backslash; "" when unknown.
    virtual const std::string& programFolder() const = 0;
    // Change user: shows the account chooser again and reloads every page for the choice.
    virtual void ChangeUser() = 0;
    virtual void ShowHelp() = 0;
    // The support dump's ordered lines replace the Driver page's list.
    virtual void ShowDriverLines(const std::vector<std::string>& lines) = 0;
};

} // namespace vx
