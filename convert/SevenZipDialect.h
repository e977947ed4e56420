#pragma once

#include "ArchiveListing.h"
#include "EntrySource.h"
#include "Failure.h"
#include "Shell32.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QTemporaryFile;

// How the 7-Zip console archiver is spoken to when an archive is read as a stream of entries: its command
// lines, what its technical listing means for each entry, and how "x -so" lays out the data.
namespace SevenZip {

// Exit codes the archiver documents.
inline constexpr int kWarning = 1; // e.g. some files could not be opened
inline constexpr int kFatal = 2;
inline constexpr int kCommandLine = 7;
inline constexpr int kNoMemory = 8;
inline constexpr int kUserStopped = 255;

// Runs the technical listing of archive in folder, feeding reader as the output comes; with a password, the
// archiver reads it from its standard input.
Shell32::ChildResult list(const QString& archiver, const QString& folder, const QString& archive,
                          Convert::ListingReader& reader, const QString& password = {});

// UTF-8 names and messages whatever the user's locale, and UTC: times the archive keeps in UTC are listed
// exactly, with no daylight-saving fold; zoneless (DOS) times are listed as kept either way.
QProcessEnvironment environment();

// The technical listing, every time with the precision the archive keeps. Without a password an encrypted
// archive fails at once; withPassword: the archiver reads it from its standard input.
QStringList listArguments(const QString& archive, bool withPassword = false);
// The data of the files selected (all, or the names in listFile, one UTF-8 name a line, taken literally),
// concatenated in listing order on standard output; messages on standard error, no progress.
QStringList streamArguments(const QString& archive, bool withPassword = false, const QString& listFile = {});
// Tests every entry (or the names in listFile) by unpacking it in memory.
QStringList testArguments(const QString& archive, bool withPassword = false, const QString& listFile = {});
// The same with its percentages on standard error and every message on standard output.
QStringList withProgress(QStringList arguments);
// Opens file and writes the list of names into it, each once, in order; false (errno set) when it cannot.
bool writeListFile(QTemporaryFile& file, const QStringList& names);
// Where list files are made in a folder (for QTemporaryFile), and whether a name is one of them (what a
// killed run may leave in its work root).
QString listFileTemplate(const QString& folder);
bool isListFileName(const QByteArray& name);
// The archiver's prompt is in its messages whenever it was handed a password.
QByteArray withoutPrompt(QByteArray messages);

// The short reason for a failed run, read from the archiver's messages.
QString failureReason(const QByteArray& messages);
// The same with the system's error number the messages give ("errno=28 : ...") and the exit code.
Failure archiverFailure(const QByteArray& messages, qint32 exitCode = -1);
// How a run of the archiver failed, the one place its endings are read: stopped, not started (the system's
// error; startStep is where the window reports that), or its exit code with what its messages say. No failure
// when it exited with 0.
Failure runFailure(const Shell32::ChildResult& run, const QByteArray& messages,
                   FailureStep startStep = FailureStep::None);
// The encrypted entries among names that the messages say the password did not open.
QStringList failedEncryptedEntries(const QByteArray& messages, const QStringList& names);

// Where an entry's data comes from.
enum class Data {
    None,       // no data (a folder, a hard link, a special file)
    Stream,     // its Size bytes in the stream of "x -so"
    LinkTarget, // the listing's link target (the archiver writes nothing for it)
    Excluded,   // none, and "x -so" must not select it (it fails on it)
};
Data dataOf(const Convert::Listing& listing, const Convert::ListedEntry& entry);

// Whether the listed CRC is the CRC of what dataOf gives (RAR 5 lists 0 for links and copies; LHA's is
// a CRC-16).
bool crcApplies(const Convert::Listing& listing, const Convert::ListedEntry& entry);

// Whether an archive listed with no entries is empty by its format's own bytes: an empty ZIP (its end record
// alone), 7z, RAR or ar, or an empty tar. The archiver opens other files as archives of nothing (a disk image
// named .tar).
bool saysEmpty(const Convert::Listing& listing, const QString& archive);

// Names and comments as the source's format holds them, in place of the listing's text: a line feed comes out
// there as '_', and an archive comment's lines cannot be told from the listing's.
struct FormatText
{
    bool matches = true;        // false: the listing does not show the format's entries one for one
    bool namesAsListed = false; // a name with a line feed could not be told from the listing: it stays as listed
};
// A ZIP's names and comments (the archive's and each entry's), from its central directory.
FormatText takeZipDirectory(Convert::Listing& listing, const QString& archive);

// A RAR 5 archive's names, from its file headers; only for one archive (not a volume set) whose headers are
// not encrypted.
FormatText takeRar5Names(Convert::Listing& listing, const QString& archive);
// A RAR 1.5 to 4.x archive's names, from its file headers, on the same terms.
FormatText takeRar4Names(Convert::Listing& listing, const QString& archive);
// A 7z archive's names, as libarchive reads them from its header; only where a listed name has a '_'.
FormatText takeSevenZipNames(Convert::Listing& listing, const QString& archive);

// A cabinet's names, from its file entries: the listing shows a '\\' byte that ends a code page 932 letter as '/'.
FormatText takeCabNames(Convert::Listing& listing, const QString& archive);

// How the archiver shows a name or an entry's comment in its listing: a line feed as '_'.
QByteArray asListed(QByteArray text);

// A name kept with backslashes between folders, with '/'; in a name that is not UTF-8, a backslash byte that
// ends a code page 932 letter is part of it and stays (the name is then refused as unsafe, never cut into folders).
QByteArray withSlashes(QByteArray name);

// The entry's metadata as a source gives it; zoneless times are read in this program's time zone, as the
// archiver itself sets them when it unpacks. size and linkTarget are left to the caller where they come from
// the data.
Convert::SourceEntry sourceEntry(const Convert::ListedEntry& entry);

} // namespace SevenZip
