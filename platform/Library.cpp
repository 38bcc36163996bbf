/*
 * Loads a host library in two steps: findImage reads the file of the Windows name into a
 * ProgramImage, then Library::load opens the host file which that image leads to. A failure in
 * either step gives null. The Library owns the handle, so addresses taken from symbol must not be
 * used once it is destroyed.
 */
#include "platform/Library.h"

#include "platform/Log.h"
#include "platform/ProgramImage.h"
#include "platform/Session.h"

#include <dlfcn.h>

namespace vx {
namespace {

bool findImage(Machine& machine, std::string_view name, ProgramImage& image)
{
    Session session(machine);
    FileSystem& files = machine.files();
    for (const std::string& folder : {machine.programFolder(), session.systemFolder(), session.windowsFolder()}) {
        std::string bytes;
        // The first folder with a readable file of that name decides: if it is not a library
        // image, later folders are not tried.
        if (!folder.empty() && files.readFile(folder + "\\" + std::string(name), bytes) == WinError::Success)
            return parseImage(bytes, image) && image.kind == ImageKind::Library;
    }
    return false;
}

} // namespace

std::unique_ptr<Library> Library::load(Machine& machine, std::string_view windowsName, WinError* error)
{
    if (error)
        *error = WinError::ModNotFound;
    ProgramImage image;
    try {
        if (!findImage(machine, windowsName, image))
            return nullptr;
    } catch (const std::exception& e) {
        log::warning(std::string("loading ") + std::string(windowsName) + ": " + e.what());
        return nullptr;
    }
    void* handle = ::dlopen(hostFileOf(image).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        log::warning(std::string("loading ") + std::string(windowsName) + ": " + ::dlerror());
        return nullptr;
    }
    if (error)
        *error = WinError::Success;
    return std::unique_ptr<Library>(new Library(handle));
}

Library::~Library()
{
    ::dlclose(m_handle);
}

void* Library::symbol(const char* name) const
{
    return ::dlsym(m_handle, name);
}

} // namespace vx
