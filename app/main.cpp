#include "Allocator.h"
#include "AppInfo.h"
#include "DesktopSignals.h"
#include "Form1.h"

#include <QApplication>
#include <QTimer>

#include <csignal>

int main(int argc, char* argv[])
{
    Allocator::keepLargeBuffers();
#ifndef Q_OS_WIN
    // A write past the file-size limit fails with EFBIG and skips the job, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppInfo::kVersion));
    // Lets Wayland desktops match the window to its menu entry and icon; the taskbar progress and the
    // notifications name the same entry.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopSignals::kDesktopFileName));
    Form1 window;
    window.show();
    // Files handed over by a file manager ("Open With", the desktop entry's %F); Qt has taken its own options.
    const QStringList files = QCoreApplication::arguments().mid(1);
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [&window, files] { window.openFiles(files); });

    // For the documentation's screenshots: FQ_SCREENSHOT=file.png saves the window once it is drawn and quits.
    const QString screenshot = qEnvironmentVariable("FQ_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1000, &window, [&] {
            const bool saved = window.grab().save(screenshot, "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
