#pragma once

#include <QString>

// The per-user settings store: application "Brakvel", section "Ferrowick Quandel", one text per key.
// Every read names its default; a value is written the moment it changes; nothing is ever deleted.
namespace Settings {

inline constexpr auto kOption1 = "Option1";
inline constexpr auto kOption2 = "Option2";
inline constexpr auto kOption3 = "Option3";
inline constexpr auto kOption4 = "Option4";
inline constexpr auto kOutputDirectory = "Output Directory";
inline constexpr auto kLastFolderDot = "LastFolderDot";
inline constexpr auto kLastFolder = "LastFolder";
inline constexpr auto kExtension = "Extension";
inline constexpr auto kSnapshot = "Snapshot";
// The ZIP of a .cbr comic book is named .cbz.
inline constexpr auto kCbzForCbr = "ComicBookZip";

// Defaults of the keys whose default is fixed ("Output Directory" has a worked-out one).
inline constexpr auto kOption1Default = "1";
inline constexpr auto kOption2Default = "0";
inline constexpr auto kOption3Default = "1";
inline constexpr auto kOption4Default = "0";
inline constexpr auto kExtensionDefault = "rar";
inline constexpr auto kCbzForCbrDefault = "False";
// "Snapshot" reads as empty at start-up (nothing recorded yet) and as "False" when the samples are loaded.
inline constexpr auto kSnapshotLoadDefault = "False";

// The default of "Output Directory": the Desktop folder when it exists, else the home folder, with a final separator.
QString defaultOutputDirectory();

QString GetSetting(const QString& key, const QString& defaultValue = QString());
void SaveSetting(const QString& key, const QString& value);

// Option states are stored as these words.
QString booleanText(bool value);
// "True"/"False" in any letter case, or any number (zero is false); surrounding blanks are ignored.
// Anything else raises VbError 13 "Type mismatch".
bool toBoolean(const QString& text);

} // namespace Settings
