// What a restriction or administration page needs of the window that hosts it: the account it
// edits, the machine, the data module, the language of the run and the owner of its boxes. The
// administration window is one host; the new-user wizard is the other.
#pragma once

#include "core/DataModule.h"
#include "lang/Lang.h"
#include "platform/Machine.h"
#include "platform/UiHost.h"

#include <cstdint>
#include <string>

namespace vx {

// Which window hosts a page. The new-user wizard's pages differ from the administration's in a
// few ways (which captions, files and buttons they use, what they write); each page derives its
// own differences from this, so neither host copies a page.
enum class PageHostKind { Administration, NewUserWizard };

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual PageHostKind kind() const { return PageHostKind::Administration; }

    virtual Machine& machine() = 0;
    virtual DataModule& data() = 0;
    virtual const DataModule& data() const = 0;
    virtual std::uint16_t language() const = 0;
    // The administered account, as the user database spells it.
    virtual const std::string& account() const = 0;
    virtual WindowHandle owner() const = 0;

    // A catalogue text as this machine shows it: one that quotes the built-in administrator
    // password names the configured one.
    std::string text(lang::TextId number) const
    {
        return data().Settings().withInitialAdminPassword(lang::text(number, language()));
    }
    // A message box with the caption "Varnex".
    MessageAnswer message(const std::string& text, MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::Information) const
    {
        return uiHost().messageBox({owner(), text, "Varnex", buttons, icon});
    }
};

} // namespace vx
