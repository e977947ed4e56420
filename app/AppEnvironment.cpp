#include "AppEnvironment.h"

#include <QCoreApplication>
#include <QDesktopServices>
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
    return env;
}
