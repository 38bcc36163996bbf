// vxhh: the machine's help viewer (its C:\WINDOWS\HH.EXE). "HH.exe FILE" opens a help file of the
// machine, "HH.exe ADDRESS" a web address. A compiled help file (.chm, on this machine an HTML
// document with its topics as anchors) shows in the viewer's own window, where its links to other
// places open with the desktop; other files and addresses go to the desktop's own viewer. A help
// file that the machine does not hold is reported and the viewer ends with status 1.
#include "platform/FileSystem.h"
#include "platform/Machine.h"
#include "platform/qt/QtText.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>

#include <iostream>

namespace {

bool isHelpFile(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(".chm", Qt::CaseInsensitive);
}

// The help file in a window of its own: its title as the caption, its contents links jump within
// it, links elsewhere go to the desktop.
int showHelpFile(const QUrl& url, int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextBrowser viewer;
    viewer.setObjectName("HH Parent");
    viewer.setOpenExternalLinks(true);
    viewer.setSource(url, QTextDocument::HtmlResource);
    const QString title = viewer.documentTitle();
    viewer.setWindowTitle(title.isEmpty() ? url.fileName() : title);
    viewer.resize(760, 600);
    viewer.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App cli("The machine's help viewer: opens a help file of the machine or a web address with the desktop's "
                 "viewer.",
                 "vxhh");
    std::string target;
    bool printOnly = false;
    cli.add_option("target", target, "a help file (Windows path) or a web address")->required();
    cli.add_flag("--print", printOnly, "print what would be opened instead of opening it");
    CLI11_PARSE(cli, argc, argv);

    QUrl url(QString::fromStdString(target));
    const bool address = url.isValid() && url.scheme().size() > 1 && !url.scheme().contains(':');
    if (!address) {
        vx::HostEntry entry;
        try {
            vx::Machine machine(vx::Machine::locate());
            if (machine.files().hostPath(target, entry) != vx::WinError::Success)
                entry.exists = false;
        } catch (const std::exception& e) {
            std::cerr << "vxhh: " << e.what() << "\n";
        }
        if (!entry.exists) {
            std::cerr << "vxhh: cannot find the help file " << target << "\n";
            return 1;
        }
        url = QUrl::fromLocalFile(QString::fromStdString(entry.host.string()));
    }
    if (printOnly) {
        std::cout << url.toString().toStdString() << "\n";
        return 0;
    }
    if (isHelpFile(url))
        return showHelpFile(url, argc, argv);
    QApplication app(argc, argv);
    if (!QDesktopServices::openUrl(url)) {
        std::cerr << "vxhh: the desktop has no viewer for " << url.toString().toStdString() << "\n";
        return 1;
    }
    return 0;
}
