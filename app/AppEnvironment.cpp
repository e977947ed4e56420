/*
 * Fills each empty part of a copy of the environment with its default and leaves the original
 * untouched.
 */
#include "AppEnvironment.h"

#include "DesktopSignals.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRandomGenerator>

AppEnvironment AppEnvironment::withDefaults() const
{
    AppEnvironment env = *this;
    if (env.appFolder.isEmpty())
        env.appFolder = QCoreApplication::applicationDirPath();
    if (!env.random)
        env.random = [] { return QRandomGenerator::global()->generateDouble(); };
    if (!env.openUrl)
        env.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Filled last, because the default announcer takes the opener already filled above to open a
    // notification's folder.
    if (!env.desktop)
        env.desktop = std::make_shared<DesktopSignals>(QGuiApplication::desktopFileName(), env.openUrl);
    return env;
}
