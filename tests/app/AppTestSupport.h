#pragma once

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Points the settings store, the home folder and the Desktop folder of this test process at a temporary
// folder, so that no test reads or changes a real user's settings. The store is read under its application
// and section names as written, not as the code spells them, so that a misspelt name fails.
class IsolatedUser
{
public:
    IsolatedUser()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.filePath(QStringLiteral("config")));
    }

    QString home() const { return m_home.path(); }
    QString desktop() const { return m_home.filePath(QStringLiteral("Desktop")); }
    void setDesktop(bool present)
    {
        QDir dir(desktop());
        if (present)
            QDir().mkpath(desktop());
        else
            dir.removeRecursively();
    }

    static QSettings store()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brakvel"));
    }
    static QString key(const QString& name) { return QStringLiteral("Ferrowick Quandel/") + name; }
    static void clear()
    {
        QSettings s = store();
        s.clear();
        s.sync();
    }
    static void put(const QString& name, const QString& value)
    {
        QSettings s = store();
        s.setValue(key(name), value);
        s.sync();
    }
    static bool has(const QString& name) { return store().contains(key(name)); }
    static QString stored(const QString& name) { return store().value(key(name)).toString(); }

private:
    QTemporaryDir m_home;
};
