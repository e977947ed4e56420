/*
 * Reads and writes single text values in the per-user QSettings store, under keys grouped by one
 * section. Each call opens a fresh store object, and a save syncs at once, so later reads see it.
 * The file also holds the Desktop-or-home output default and the conversions between stored words
 * and booleans.
 */
#include "Settings.h"

#include "AppInfo.h"
#include "VbError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace {

// Organisation-wide store named for the maker: ~/.config/Brakvel.conf here, HKCU\Software\Brakvel on Windows.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(AppInfo::kSettingsApplication));
}

// QSettings treats "/" as a group separator, so every key lives inside the section's group.
QString sectionKey(const QString& key)
{
    return QString::fromLatin1(AppInfo::kSettingsSection) + QLatin1Char('/') + key;
}

} // namespace

namespace Settings {

QString defaultOutputDirectory()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // writableLocation can return an empty string, and the folder it names may not exist; either
    // case falls back to home. Example: "/home/u/Desktop" becomes "/home/u/Desktop/".
    QString folder = !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

QString GetSetting(const QString& key, const QString& defaultValue)
{
    const QVariant value = store().value(sectionKey(key));
    // An absent key gives the default, but a stored empty text is returned as empty.
    return value.isValid() ? value.toString() : defaultValue;
}

void SaveSetting(const QString& key, const QString& value)
{
    QSettings settings = store();
    settings.setValue(sectionKey(key), value);
    settings.sync();
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool toBoolean(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = trimmed.toDouble(&isNumber);
    if (isNumber && std::isfinite(number))
        return number != 0.0;
    throw VbError(VbError::TypeMismatch);
}

} // namespace Settings
