// LoadLibrary and GetProcAddress for the machine: a library is found by its Windows name
// ("MPR.dll") in the program folder, then the system folder, then the Windows folder, and
// loaded from the host library its image file names. Missing pieces are results, not crashes.
#pragma once

#include "platform/Machine.h"
#include "platform/WinError.h"

#include <memory>
#include <string_view>

namespace vx {

class Library {
public:
    // Null, with `error` set (ModNotFound), when the library is not on the machine or cannot be loaded.
    static std::unique_ptr<Library> load(Machine& machine, std::string_view windowsName, WinError* error = nullptr);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The function's address, or null when the library has no such export.
    void* symbol(const char* name) const;
    template <typename Function> Function function(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    explicit Library(void* handle) : m_handle(handle) {}
    void* m_handle;
};

} // namespace vx
