#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class DesktopAnnouncer;

// What the main window takes from its surroundings; tests replace each part.
struct AppEnvironment
{
    // The application folder: the skin, the hand pointer and the example archives are found here.
    QString appFolder;
    // A uniform value in [0, 1).
    std::function<double()> random;
    // The desktop's opener for web pages and folders; must not wait for what it starts.
    std::function<void(const QUrl&)> openUrl;
    // Taskbar progress and the notification at the end of a run.
    std::shared_ptr<DesktopAnnouncer> desktop;

    // The folder of the executable, the global generator, QDesktopServices and the session bus (with the
    // desktop-file name the application gave Qt), for every part left empty.
    AppEnvironment withDefaults() const;
};
