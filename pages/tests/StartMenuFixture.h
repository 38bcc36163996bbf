// A new machine's Start menu (advertised, UNC and .pif shortcuts) with the awkward entries a real
// one gathers: hidden and system files, names beginning with ".", a 0-byte ".lnk", a text file,
// two shortcuts to one program, a dotted folder, a dotted folder whose "_" name is taken, and host
// links back to a folder already walked.
#pragma once

#include "core/Shortcuts.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/Machine.h"
#include "platform/testing/TempFolder.h"
#include "tools/machine/MachineBuilder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vx::test {

inline constexpr const char* kStartMenu = "C:\\WINDOWS\\Start Menu";
inline constexpr const char* kPrograms = "C:\\WINDOWS\\Start Menu\\Programs";

class StartMenuMachine {
public:
    explicit StartMenuMachine(bool awkwardEntries = true)
    {
        MachineBuilder(m_folder.path(), {}).build();
        // Libraries loaded by Windows name (MSI.dll for advertised shortcuts) find the machine so.
        ::setenv("VARNEX_MACHINE", m_folder.path().c_str(), 1);
        m_machine = std::make_unique<Machine>(m_folder.path());
        if (awkwardEntries)
            addAwkwardEntries();
    }

    Machine& machine() { return *m_machine; }
    const std::filesystem::path& root() const { return m_folder.path(); }
    std::filesystem::path host(const std::string& belowPrograms) const
    {
        return m_folder.path() / "C" / "WINDOWS" / "Start Menu" / "Programs" / belowPrograms;
    }

    void file(const std::string& belowPrograms, const std::string& bytes, std::uint32_t attributes = 0)
    {
        const std::string path = std::string(kPrograms) + "\\" + belowPrograms;
        putFile(*m_machine, path, bytes);
        if (attributes != 0 && m_machine->files().setAttributes(path, attributes) != WinError::Success)
            throw Error("cannot set the attributes of " + path);
    }
    void link(const std::string& belowPrograms, const std::string& target)
    {
        makeFolders(std::string(kPrograms) + "\\" + belowPrograms.substr(0, belowPrograms.rfind('\\') + 1));
        createShortcut(*m_machine, {std::string(kPrograms) + "\\" + belowPrograms, target, "", "", "", std::nullopt});
    }
    void folder(const std::string& belowPrograms, std::uint32_t attributes = 0)
    {
        const std::string path = std::string(kPrograms) + "\\" + belowPrograms;
        m_machine->files().createFolder(path);
        if (attributes != 0)
            m_machine->files().setAttributes(path, attributes);
    }

private:
    TempFolder m_folder;

    // Every folder of a Windows path ending in "\\".
    void makeFolders(const std::string& path)
    {
        for (std::size_t slash = path.find('\\', 3); slash != std::string::npos; slash = path.find('\\', slash + 1))
            if (!m_machine->files().isFolder(path.substr(0, slash)))
                m_machine->files().createFolder(path.substr(0, slash));
    }

    std::unique_ptr<Machine> m_machine;

    void addAwkwardEntries()
    {
        link("Accessories\\Notepad (2).lnk", "C:\\WINDOWS\\NOTEPAD.EXE");
        link("Accessories\\Hidden.lnk", "C:\\WINDOWS\\CALC.EXE");
        m_machine->files().setAttributes(std::string(kPrograms) + "\\Accessories\\Hidden.lnk", dosattr::Hidden);
        file("Accessories\\System.lnk", "", dosattr::System);
        file("Accessories\\.profile.lnk", "x");
        file("Accessories\\Read.me.txt", "text");
        file("Empty.lnk", "");
        folder("Games.Old");
        link("Games.Old\\Solitaire.lnk", "C:\\WINDOWS\\SOL.EXE");
        folder("Tools.New");
        link("Tools.New\\Hex.lnk", "C:\\WINDOWS\\HEX.EXE");
        folder("Tools_New");
        folder(".Trash");
        link(".Trash\\Gone.lnk", "C:\\WINDOWS\\GONE.EXE");
        folder("Secret", dosattr::Hidden);
        link("Secret\\Spy.lnk", "C:\\WINDOWS\\SPY.EXE");
        // Host links: back to the Start-menu folder, and to a folder walked just before.
        std::filesystem::create_directory_symlink("..", host("Loop"));
        std::filesystem::create_directory_symlink("Accessories", host("Again"));
    }
};

} // namespace vx::test
