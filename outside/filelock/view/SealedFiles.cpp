// Telling the privileged side's files.
#include "outside/filelock/view/SealedFiles.h"

#include "platform/Cp1252.h"
#include "platform/FileRewrite.h"

namespace vx::filelock {
namespace {

constexpr std::string_view kUserDatabase = "VXPWD.DB";

// The folder tests below expect the separating backslash right after the folder's own length, so a
// stored folder must not end in one: "C:\VARNEX\" becomes "C:\VARNEX", and the root "C:\" becomes
// "C:".
std::string withoutClosingBackslash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && cp1252::equalsIgnoreCase(text.substr(0, start.size()), start);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && cp1252::equalsIgnoreCase(text.substr(text.size() - end.size()), end);
}

// The name of `path` when it lies directly in `folder`; empty otherwise.
std::string_view nameIn(std::string_view path, std::string_view folder)
{
    // The length test must come before the indexing, and it also asks for at least one character
    // of name. "C:\VARNEX2\A" is not in "C:\VARNEX": a '2' stands where the backslash has to be.
    if (folder.empty() || !startsWithIgnoringCase(path, folder) || path.size() <= folder.size() + 1 ||
        path[folder.size()] != '\\')
        return {};
    std::string_view name = path.substr(folder.size() + 1);
    return name.find('\\') == std::string_view::npos ? name : std::string_view{};
}

// Whether `folder` is `path` or lies below it: moving `path` moves `folder`.
bool holds(std::string_view path, std::string_view folder)
{
    // The character after the match must end a path component: "C:\VAR" does not hold "C:\VARNEX",
    // as 'N' follows. A root such as "C:\" brings its own backslash, hence the last test.
    return !folder.empty() && startsWithIgnoringCase(folder, path) &&
           (folder.size() == path.size() || folder[path.size()] == '\\' || path.back() == '\\');
}

// Whether `path` lies below `folder`.
bool below(std::string_view path, std::string_view folder)
{
    return !folder.empty() && path.size() > folder.size() + 1 && path[folder.size()] == '\\' &&
           startsWithIgnoringCase(path, folder);
}

// The operations that change what a file or folder is.
bool changes(Operation operation)
{
    switch (operation) {
    case Operation::DelFi:
    case Operation::MkFi:
    case Operation::RenFi:
    case Operation::WrFi:
    case Operation::ChAt:
    case Operation::MkFo:
    case Operation::DelFo:
        return true;
    default:
        return false;
    }
}

bool runnable(std::string_view name)
{
    for (std::string_view extension : {".EXE", ".DLL", ".COM", ".REG"})
        if (endsWithIgnoringCase(name, extension))
            return true;
    return false;
}

std::string_view folderOf(std::string_view file)
{
    std::size_t at = file.rfind('\\');
    return at == std::string_view::npos ? std::string_view{} : file.substr(0, at);
}

} // namespace

// m_systemFolder is built from the already trimmed m_windowsFolder, so it must stay declared after
// it. With no Windows folder it stays empty, since "\SYSTEM" alone would be taken for a real
// folder.
SealedFiles::SealedFiles(std::string programFolder, std::string windowsFolder)
    : m_any(true), m_programFolder(withoutClosingBackslash(std::move(programFolder))),
      m_windowsFolder(withoutClosingBackslash(std::move(windowsFolder))),
      m_temporaryPrefix(rewriteTemporaryPrefix(kUserDatabase)),
      m_systemFolder(m_windowsFolder.empty() ? std::string() : m_windowsFolder + "\\SYSTEM")
{
}

// The program folder counts at any depth and for every kind of file; the Windows and system
// folders count only for runnable files directly inside, as nameIn() gives an empty name for
// deeper ones.
bool SealedFiles::keptFile(std::string_view path) const
{
    return below(path, m_programFolder) || runnable(nameIn(path, m_windowsFolder)) ||
           runnable(nameIn(path, m_systemFolder));
}

bool SealedFiles::sealedFile(std::string_view path, std::string_view logPath) const
{
    if (!logPath.empty() && cp1252::equalsIgnoreCase(path, logPath))
        return true;
    if (endsWithIgnoringCase(path, ".CRY"))
        return true;
    std::string_view program = nameIn(path, m_programFolder);
    if (cp1252::equalsIgnoreCase(program, kUserDatabase) || startsWithIgnoringCase(program, m_temporaryPrefix))
        return true;
    return endsWithIgnoringCase(nameIn(path, m_windowsFolder), ".PWL");
}

bool SealedFiles::seals(Operation operation, std::string_view path, std::string_view logPath) const
{
    if (!m_any)
        return false;
    // Sealed files are refused for every operation, reading included, so this comes before the
    // operation is looked at; kept files are refused only for changes.
    if (sealedFile(path, logPath))
        return true;
    if (changes(operation) && keptFile(path))
        return true;
    if (operation != Operation::RenFi && operation != Operation::DelFo)
        return false;
    // keptFile() does not match the program folder itself or the folders above it, so renaming or
    // removing those is caught here. Without a log, folderOf() gives an empty folder, which
    // nothing holds.
    return holds(path, m_programFolder) || holds(path, m_windowsFolder) || holds(path, folderOf(logPath));
}

} // namespace vx::filelock
