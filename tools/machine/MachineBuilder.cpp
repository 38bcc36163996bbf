// The contents of a new machine.
#include "tools/machine/MachineBuilder.h"

#include "tools/machine/HelpFile.h"

#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/PifFormat.h"
#include "core/Shortcuts.h"
#include "core/SystemSettings.h"
#include "core/UserFile.h"
#include "core/VersionInfo.h"
#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/PolicyKeys.h"
#include "platform/ProgramImage.h"
#include "platform/Session.h"
#include "platform/StartupKeys.h"

namespace vx {
namespace {

// Written to machine.ini by writeConfig before the Machine is opened. The backslashes are doubled
// for C++, so the file itself reads \\SERVER\SHARE. Drive N points to that share, whose folder on
// the host is network/SERVER/SHARE; a renamed share has to change here and in writeConfig.
constexpr const char* kConfig = "; The machine: drives, shares and session settings.\n"
                                "[drives]\n"
                                "A = removable\n"
                                "C = fixed\n"
                                "D = fixed\n"
                                "N = remote \\\\SERVER\\SHARE\n"
                                "\n"
                                "[shares]\n"
                                "\\\\SERVER\\SHARE =\n"
                                "\n"
                                "[session]\n"
                                "WindowsFolder = C:\\WINDOWS\n"
                                "SystemFolder = C:\\WINDOWS\\SYSTEM\n";

// One element is one line of the file. Two neighbouring literals without a comma between them, as
// in the line about compatibility, form a single element; a missing comma elsewhere would silently
// merge two lines.
const char* const kMsdosSys[] = {"[Paths]",
                                 "WinDir=C:\\WINDOWS",
                                 "WinBootDir=C:\\WINDOWS",
                                 "HostWinBootDrv=C",
                                 "",
                                 "[Options]",
                                 "BootMulti=1",
                                 "BootGUI=1",
                                 "DoubleBuffer=1",
                                 "AutoScan=1",
                                 "WinVer=4.10.2222",
                                 ";The following lines are required "
                                 "for compatibility with other programs.",
                                 ";Do not remove them (MSDOS.SYS needs to be >1024 bytes).",
                                 ";xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxa",
                                 "Logo=1"};

// Code page 850 is prepared and selected here, but it needs the display.sys driver that kConfigSys
// loads, and the country line there names 850 as well. Change the code page in both.
const char* const kAutoexecBat[] = {"@ECHO OFF", "SET TEMP=C:\\WINDOWS\\TEMP",
                                    "mode con codepage prepare=((850) C:\\WINDOWS\\COMMAND\\ega.cpi)",
                                    "mode con codepage select=850", "keyb gr,,C:\\WINDOWS\\COMMAND\\keyboard.sys"};

const char* const kConfigSys[] = {"DEVICE=C:\\WINDOWS\\HIMEM.SYS",
                                  "device=C:\\WINDOWS\\COMMAND\\display.sys con=(ega,,1)",
                                  "Country=049,850,C:\\WINDOWS\\COMMAND\\country.sys"};

// One file of the machine that stands for a program or library. The path is the machine's own; the
// target is an absolute host path for ImageKind::Host and a bare name for Program and Library.
struct Image {
    const char* path;
    ImageKind kind;
    const char* target;
};

// Programs of the PC, the product's programs and libraries, and the libraries it calls.
const Image kImages[] = {
    {"C:\\WINDOWS\\NOTEPAD.EXE", ImageKind::Host, "/bin/true"},
    {"C:\\WINDOWS\\CALC.EXE", ImageKind::Host, "/bin/true"},
    {"C:\\WINDOWS\\EXPLORER.EXE", ImageKind::Program, "vxshell"},
    {"C:\\WINDOWS\\REGEDIT.EXE", ImageKind::Program, "regedit"},
    {"C:\\WINDOWS\\HH.EXE", ImageKind::Program, "vxhh"},
    {"C:\\WINDOWS\\SCANREGW.EXE", ImageKind::Host, "/bin/true"},
    {"C:\\WINDOWS\\TASKMON.EXE", ImageKind::Host, "/bin/true"},
    {"C:\\WINDOWS\\COMMAND.COM", ImageKind::Host, "/bin/true"},
    {"C:\\WINDOWS\\SYSTEM\\SYSTRAY.EXE", ImageKind::Host, "/bin/true"},
    {"C:\\WINDOWS\\SYSTEM\\MPR.DLL", ImageKind::Library, "vxmpr"},
    {"C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL", ImageKind::Library, "vxmspwl32"},
    {"C:\\WINDOWS\\SYSTEM\\MSI.DLL", ImageKind::Library, "vxmsi"},
    {"C:\\Programme\\Office\\WRITE.EXE", ImageKind::Host, "/bin/true"},
    {"N:\\TOOLS\\REPORT.EXE", ImageKind::Host, "/bin/true"},
    {"C:\\Programme\\Varnex\\VXADMIN.EXE", ImageKind::Program, "vxadmin"},
    {"C:\\Programme\\Varnex\\VXGUARD.EXE", ImageKind::Program, "vxguard"},
    {"C:\\Programme\\Varnex\\VXSETUP.EXE", ImageKind::Program, "vxsetup"},
    {"C:\\Programme\\Varnex\\VXPWP.DLL", ImageKind::Library, "vxpwp"},
    {"C:\\Programme\\Varnex\\LANG.DLL", ImageKind::Library, "vxlang"},
    {"C:\\Programme\\Varnex\\VarnexDLL.dll", ImageKind::Library, "vxprompt"},
    {"C:\\Programme\\Varnex\\VXFmtMrg.exe", ImageKind::Program, "vxfmtmrg"},
};

struct Applet {
    // A bare file name; installPrograms puts the SYSTEM folder in front of it.
    const char* file;
    const char* description; // from its version information; nullptr: it carries none
};
// Independent of kCplInf: PASSWORD.CPL has no line there, and MODEM.CPL has one there but no
// description here. Both tables must use the same file name where they mean the same applet.
const Applet kControlPanelApplets[] = {
    {"DESK.CPL", "Display"},
    {"MAIN.CPL", "Mouse"},
    {"TIMEDATE.CPL", "Date/Time"},
    {"SYSDM.CPL", "System"},
    {"APPWIZ.CPL", "Add/Remove Programs"},
    {"INETCPL.CPL", "Internet Options"},
    {"PASSWORD.CPL", "Passwords"},
    {"MODEM.CPL", nullptr},
};

// CPL.inf in the program folder: every language section in the order the page expects, entry
// lines "NAME%1caption%2description", and the closing "[Ende]". Windows-1252.
const char* const kCplInf[] = {
    "[Englisch]",
    "DESK.CPL%1Display%2Background, screen saver, colours and screen resolution.",
    "MAIN.CPL%1Mouse%2Buttons, pointers and the speed of the mouse.",
    "TIMEDATE.CPL%1Date and time%2The computer's date, time and time zone.",
    "MODEM.CPL%1Modems%2Installed modems and their dialling properties.",
    "{2227A280-3AEA-1069-A2DE-08002B30309D}%1Printers%2Installed printers and their queues.",
    "[Deutsch]",
    "DESK.CPL%1Anzeige%2Hintergrund, Bildschirmschoner, Farben und Auflösung.",
    "MAIN.CPL%1Maus%2Tasten, Zeiger und Geschwindigkeit der Maus.",
    "TIMEDATE.CPL%1Datum/Uhrzeit%2Datum, Uhrzeit und Zeitzone des Computers.",
    "MODEM.CPL%1Modems%2Installierte Modems und ihre Wähleigenschaften.",
    "{2227A280-3AEA-1069-A2DE-08002B30309D}%1Drucker%2Installierte Drucker und ihre Warteschlangen.",
    "[Spanisch]",
    "DESK.CPL%1Pantalla%2Fondo, protector de pantalla, colores y resolución.",
    "MAIN.CPL%1Mouse%2Botones, punteros y velocidad del mouse.",
    "[Französisch]",
    "DESK.CPL%1Affichage%2Arrière-plan, écran de veille, couleurs et résolution.",
    "MAIN.CPL%1Souris%2Boutons, pointeurs et vitesse de la souris.",
    "[Italienisch]",
    "DESK.CPL%1Schermo%2Sfondo, screen saver, colori e risoluzione.",
    "MAIN.CPL%1Mouse%2Pulsanti, puntatori e velocità del mouse.",
    "[Russisch]",
    "DESK.CPL%1Ekran%2Fon, zastavka, cveta i razreshenie.",
    "MAIN.CPL%1Mysh%2Knopki, ukazateli i skorost myshi.",
    "[Portugisisch]",
    "DESK.CPL%1Vídeo%2Plano de fundo, proteção de tela, cores e resolução.",
    "MAIN.CPL%1Mouse%2Botões, ponteiros e velocidade do mouse.",
    "[Ende]",
};

// The clsid becomes a subkey of the control panel's name space and the name becomes the text
// stored in it.
struct NameSpaceEntry {
    const char* clsid;
    const char* name;
};
// The clsid of the printers also starts a line in the English and German sections of kCplInf, so
// the two spellings have to stay the same.
const NameSpaceEntry kNameSpace[] = {
    {"{2227A280-3AEA-1069-A2DE-08002B30309D}", "Printers"},
    {"{992CFFA0-F557-101A-88EC-00DD010CCC48}", "Dial-Up Networking"},
    {"{D6277990-4C6A-11CF-8D87-00AA0060F5BF}", "Scheduled Tasks"},
};

// Ends with a backslash, so a link or folder name is appended directly. kProgramFolder has none,
// and its users add one.
constexpr const char* kPrograms = "C:\\WINDOWS\\Start Menu\\Programs\\";

// The advertised word processor: installed by the installer, started through its component.
constexpr const char* kWriteProduct = "{6B1D3C2A-9F40-4E51-8A27-3C5D7E9F1B20}";
// Appears twice: in the descriptor of the Write shortcut and as the registry key that leads to the
// program. Both have to use this constant, or the shortcut names a component that is not
// registered.
constexpr const char* kWriteComponent = "{A4E2F6C8-1B3D-4F57-9E61-2C8A0B4D6E13}";
// Must also be a path in kImages, because that table creates the file.
constexpr const char* kWriteProgram = "C:\\Programme\\Office\\WRITE.EXE";

// The link is relative to kPrograms; the target is a full path on the machine.
struct Shortcut {
    const char* link;
    const char* target;
    const char* arguments;
};

// Accessories is made by makeFolders, Network and Varnex at the start of makeShortcuts. A row in a
// new subfolder needs that folder added to one of the two.
const Shortcut kShortcuts[] = {
    {"Accessories\\Notepad.lnk", "C:\\WINDOWS\\NOTEPAD.EXE", ""},
    {"Accessories\\Calculator.lnk", "C:\\WINDOWS\\CALC.EXE", ""},
    {"Windows Explorer.lnk", "C:\\WINDOWS\\EXPLORER.EXE", ""},
    {"Network\\Report.lnk", "N:\\TOOLS\\REPORT.EXE", "/monthly"},
    {"Varnex\\Varnex Administration.lnk", "C:\\Programme\\Varnex\\VXADMIN.EXE", ""},
};

// Taking the array by reference lets the compiler find its length, so no count can go stale. The
// last line gets its line end too: "a" and "b" give "a\r\nb\r\n", six bytes, and an empty element
// gives a blank line.
template <std::size_t N> std::string joinLines(const char* const (&lines)[N])
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

// Turns a registry status into an exception, so a failed write ends the build instead of leaving a
// machine that lacks a setting.
void check(RegStatus status, const std::string& what)
{
    if (status != RegStatus::Ok)
        throw Error("cannot write the registry: " + what);
}

// The key is created first, so callers need not care about order. Several calls share a key, as
// the three values under kRunKey do, so createKey has to succeed for a key that exists.
void setValue(Registry& reg, RegRoot root, const std::string& key, const std::string& name, const RegValue& value)
{
    check(reg.createKey(root, key), key);
    check(reg.writeValue(root, key, name, value), key + " " + name);
}

} // namespace

// Writes a file and makes the folders above it that are missing. The build relies on this:
// makeFolders makes C:\Programme but not the Office and Varnex folders in it, which appear with
// their first file.
void putFile(Machine& machine, const std::string& path, const std::string& bytes)
{
    FileSystem& files = machine.files();
    WinPath parsed;
    if (files.parse(path, parsed) != WinError::Success)
        throw Error("bad machine path " + path);
    // Goes from the outermost folder inwards, so each parent exists before its child. The last
    // part is the file's own name, which is why the loop stops before it.
    for (std::size_t depth = 1; depth < parsed.parts.size(); ++depth) {
        WinPath folder = parsed;
        folder.parts.resize(depth);
        if (!files.isFolder(folder.text()))
            if (WinError e = files.createFolder(folder.text()); e != WinError::Success)
                throw Error("cannot make " + folder.text() + ": " + describe(e));
    }
    if (WinError e = files.writeFile(path, bytes); e != WinError::Success)
        throw Error("cannot write " + path + ": " + describe(e));
}

// Only keeps the root and the options; nothing is written until build() is called.
MachineBuilder::MachineBuilder(const std::filesystem::path& root, const MachineOptions& options)
    : m_root(root), m_options(options)
{
}

void MachineBuilder::build()
{
    writeConfig();
    Machine machine(m_root);
    machine.writePublicConfig();
    makeFolders(machine);
    writeBootFiles(machine);
    installPrograms(machine);
    writeRegistry(machine);
    makeShortcuts(machine);
    writeUserDatabase(machine);
}

// The installation leaves VXPWD.DB with the built-in administrator in the program folder.
void MachineBuilder::writeUserDatabase(Machine& machine)
{
    // The members are filled by position, in the same order as in RunSetup: settings, user file,
    // an empty member and the registry. The settings are read from the machine at this point, so
    // the registry must already be written.
    DataModuleContext context{SystemSettings::fromMachine(machine),
                              std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                                [&machine] { return machineProgramFolders(machine); }),
                              {},
                              &machine.registry()};
    // The data module lives only for this statement, so the reference to the machine held by the
    // lambda cannot outlive the machine.
    TVXData(ProgramKind::Setup, std::move(context)).CreateDefaultUsers();
}

void MachineBuilder::writeConfig()
{
    for (const char* folder : {"C", "D", "network/SERVER/SHARE", "run"})
        std::filesystem::create_directories(m_root / folder);
    IniFile config = IniFile::parse(kConfig);
    if (!m_options.sessionUser.empty())
        config.set("session", kSessionLinuxUserKey, m_options.sessionUser);
    // The machine's own key, before anything is enciphered under it (the user database below):
    // the built-in one is in every copy of the programs. machine.ini holds it: owner-only.
    config.set(SystemSettings::kMachineSection, SystemSettings::kLineKeyName, SystemSettings::newLineKey());
    config.save(m_root / "machine.ini", FileAccess::OwnerOnly);
}

void MachineBuilder::makeFolders(Machine& machine)
{
    FileSystem& files = machine.files();
    // Parents stand before their children, because the loop below makes one folder at a time in
    // this order. Profiles can be added at the end since C:\WINDOWS is the first entry.
    std::vector<std::string> folders = {"C:\\WINDOWS",
                                        "C:\\WINDOWS\\SYSTEM",
                                        "C:\\WINDOWS\\TEMP",
                                        "C:\\WINDOWS\\COMMAND",
                                        "C:\\WINDOWS\\Desktop",
                                        "C:\\WINDOWS\\Application Data",
                                        "C:\\WINDOWS\\Start Menu",
                                        "C:\\WINDOWS\\Start Menu\\Programs",
                                        "C:\\WINDOWS\\Start Menu\\Programs\\StartUp",
                                        "C:\\WINDOWS\\Start Menu\\Programs\\Accessories",
                                        "C:\\Programme",
                                        "D:\\DATEN",
                                        "N:\\TOOLS"};
    // The same option sets "UserProfiles" in writeRegistry; the folder and the value have to
    // agree.
    if (m_options.userProfiles)
        folders.push_back("C:\\WINDOWS\\Profiles");
    for (const std::string& folder : folders)
        if (!files.isFolder(folder))
            if (WinError e = files.createFolder(folder); e != WinError::Success)
                throw Error("cannot make " + folder + ": " + describe(e));
    putFile(machine, "D:\\DATEN\\LIESMICH.TXT", "Daten der Benutzer.\r\n");
}

void MachineBuilder::writeBootFiles(Machine& machine)
{
    putFile(machine, "C:\\MSDOS.SYS", joinLines(kMsdosSys));
    putFile(machine, "C:\\AUTOEXEC.BAT", joinLines(kAutoexecBat));
    putFile(machine, "C:\\CONFIG.SYS", joinLines(kConfigSys));
    // Done after the content is written, so that the file is complete before it becomes read-only.
    if (WinError e =
            machine.files().setAttributes("C:\\MSDOS.SYS", dosattr::Hidden | dosattr::System | dosattr::ReadOnly);
        e != WinError::Success)
        throw Error("cannot set the attributes of C:\\MSDOS.SYS: " + describe(e));
}

void MachineBuilder::installPrograms(Machine& machine)
{
    for (const Image& image : kImages)
        putFile(machine, image.path, imageText({image.kind, image.target}));
    for (const Applet& applet : kControlPanelApplets) {
        std::string image = imageText({ImageKind::Host, "/bin/true"});
        if (applet.description) {
            constexpr VersionTranslation kUsEnglish{0x0409, 0x04E4};
            VersionInfo version;
            version.setTranslation(kUsEnglish);
            version.set(stringFileInfoBlock(kUsEnglish, "FileDescription"), applet.description);
            image += version.lines();
        }
        putFile(machine, std::string("C:\\WINDOWS\\SYSTEM\\") + applet.file, image);
    }
    std::string cplInf;
    for (const char* line : kCplInf) {
        std::string text;
        if (!cp1252::fromUtf8(line, text))
            throw Error(std::string("CPL.inf line without a Windows-1252 form: ") + line);
        cplInf += text + "\r\n";
    }
    putFile(machine, std::string(kProgramFolder) + "\\CPL.inf", cplInf);
    putFile(machine, std::string(kProgramFolder) + "\\Varnex.chm", kAdministrationHelp);
}

void MachineBuilder::makeShortcuts(Machine& machine)
{
    // These folders are not in makeFolders and must exist before the links below are written. The
    // result is not looked at, so a folder that is already there does not stop the build.
    for (const char* folder : {"Network", "Varnex", "Office"})
        machine.files().createFolder(std::string(kPrograms) + folder);
    for (const Shortcut& s : kShortcuts)
        createShortcut(machine, {std::string(kPrograms) + s.link, s.target, s.arguments, "", "", std::nullopt});
    // Stands apart from the table because it lies on the desktop, outside kPrograms.
    createShortcut(machine,
                   {"C:\\WINDOWS\\Desktop\\Notepad.lnk", "C:\\WINDOWS\\NOTEPAD.EXE", "", "", "", std::nullopt});
    // The last member is the installer's descriptor: the product, the feature name and the
    // component run together without separators. The other shortcuts pass nullopt there and are
    // started through their target alone.
    createShortcut(machine, {std::string(kPrograms) + "Office\\Write.lnk", kWriteProgram, "", "", "",
                             std::string(kWriteProduct) + "DefaultFeature" + kWriteComponent});
    putFile(machine, std::string(kPrograms) + "MS-DOS Prompt.pif",
            writePif({"MS-DOS Prompt", "C:\\WINDOWS\\COMMAND.COM", "C:\\WINDOWS", ""}));
    Registry& reg = machine.registry();
    // The other half of the advertised shortcut. The component is the key, the product the name of
    // a value in it, and the data is the program's path, so the descriptor's two ids are enough to
    // find the program.
    std::string component = std::string(kInstalledComponentsKey) + "\\" + kWriteComponent;
    check(reg.createKey(RegRoot::LocalMachine, component), component);
    check(reg.writeValue(RegRoot::LocalMachine, component, kWriteProduct, RegValue::text(kWriteProgram)), component);
}

void MachineBuilder::writeRegistry(Machine& machine)
{
    Registry& reg = machine.registry();
    // All settings go into one transaction. Inside it a failed write throws from setValue, so the
    // lambda itself can only return Ok; the outer check is for the status of the transaction as a
    // whole.
    check(reg.transaction([&] {
        // The program folder is looked up through this value, so writeUserDatabase and a later
        // setup depend on it.
        setValue(reg, RegRoot::LocalMachine, std::string(kProductKey), "Dir", RegValue::text(kProgramFolder));
        setValue(reg, RegRoot::LocalMachine, "Network\\Logon", "UserProfiles",
                 RegValue::dword(m_options.userProfiles ? 1 : 0));
        setValue(reg, RegRoot::LocalMachine, std::string(kPasswordProvidersKey) + "\\VXPWP", "ProviderPath",
                 RegValue::text("VXPWP.DLL"));
        setValue(reg, RegRoot::LocalMachine, std::string(kPasswordProvidersKey) + "\\VXPWP", "Description",
                 RegValue::text("Varnex"));
        setValue(reg, RegRoot::LocalMachine, std::string(kPasswordProvidersKey) + "\\MSNP32", "ProviderPath",
                 RegValue::text("MSNP32.DLL"));
        setValue(reg, RegRoot::LocalMachine, std::string(kPasswordProvidersKey) + "\\MSNP32", "NetworkProvider",
                 RegValue::text("Microsoft Network"));
        setValue(reg, RegRoot::LocalMachine, std::string(kRunKey), "SystemTray", RegValue::text("SysTray.Exe"));
        setValue(reg, RegRoot::LocalMachine, std::string(kRunKey), "ScanRegistry",
                 RegValue::text("C:\\WINDOWS\\scanregw.exe /autorun"));
        setValue(reg, RegRoot::LocalMachine, std::string(kRunKey), "TaskMonitor",
                 RegValue::text("C:\\WINDOWS\\taskmon.exe"));
        setValue(reg, RegRoot::LocalMachine, std::string(kRunOnceKey), "", RegValue::text("C:\\WINDOWS\\NOTEPAD.EXE"));
        for (const NameSpaceEntry& entry : kNameSpace)
            setValue(reg, RegRoot::LocalMachine, std::string(kControlPanelNameSpace) + "\\" + entry.clsid, "",
                     RegValue::text(entry.name));
        // The paths come from the Session instead of being spelled out here, so the registry names
        // the same folders that the Session reports. They go under ".DEFAULT", the part of the
        // users' root that belongs to no single user.
        for (SpecialFolder folder :
             {SpecialFolder::Desktop, SpecialFolder::Programs, SpecialFolder::StartMenu, SpecialFolder::AppData}) {
            Session session(machine);
            setValue(reg, RegRoot::Users, std::string(".DEFAULT\\") + kShellFoldersKey, shellFolderValueName(folder),
                     RegValue::text(session.specialFolder(folder)));
        }
        return RegStatus::Ok;
    }),
          "machine settings");
}

} // namespace vx
