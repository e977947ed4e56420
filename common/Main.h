#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Path and file-system helpers shared by the whole program. Paths are plain texts in the platform's
// form; nothing here resolves or canonicalises a path. Text searches are case-sensitive.
namespace Main {

// The platform's separator: a slash here, a backslash on Windows.
QChar separator();

// Text after the last separator; the whole path without one; empty when the path ends in one.
QString GetFileName(const QString& path);
// Text up to and including the last separator; empty without one.
QString GetFolderPart(const QString& path);
// Text before the last dot when that dot is not the first character; otherwise the text unchanged.
QString StripExtension(const QString& text);
// Text after the last dot (the whole text without one), or from the last dot on with keepDot.
// Raises "Invalid procedure call or argument" with keepDot when the text has no dot.
QString GetExtension(const QString& text, bool keepDot);
// Collapses doubled separators in one left-to-right pass; any run of leading separators becomes two.
QString NormalizeBackslashes(const QString& path);

// True for an existing file or folder; "*" and "?" are ordinary characters. Never raises.
bool PathExists(const QString& path);
// True for an existing folder. Never raises.
bool IsFolder(const QString& path);
// Creates one folder level unless it is a folder already. Raises "Path not found" for a missing
// parent, "Path/File access error" when a file is in the way, "Permission denied" when refused.
void MakeFolderIfMissing(const QString& path);
// Deletes the folder and everything in it, read-only entries too, without following symbolic links.
// Never raises.
void DeleteFolderTree(const QString& path);
// Creates the file with exactly these bytes unless the path exists.
// Never replaces a file. Raises on failure.
void WriteBytesIfMissing(const QByteArray& bytes, const QString& path);
// Deletes the file, falling back to ForceDeleteFile. Never raises.
void RemoveFile(const QString& path);
// Makes the file writable and deletes it. Raises on failure.
void ForceDeleteFile(const QString& path);

} // namespace Main
