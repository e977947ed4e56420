#pragma once

#include "ArchiveListing.h"
#include "ErrorReport.h"
#include "Failure.h"
#include "TreeListing.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class Passwords;
class Prompts;

namespace Convert {

// What a run provides: its private copy of the archiver and its private work root (absolute, user-only).
// Each conversion unpacks into a new folder of its own inside the root.
struct Staging
{
    QString archiver;
    QString workRoot;
    bool cbzForCbr = false; // a .cbr source's ZIP is named .cbz
    // The run's passwords; none: an encrypted archive is skipped as needing one.
    Passwords* passwords = nullptr;
    // The ZIP of an encrypted source is encrypted under the same password unless this is false.
    bool keepEncryption = true;
    Zip::Level compression = Zip::Level::Normal;
    // When set, told how much of the job is done (0 to 1, never decreasing) as it moves, on the thread that
    // runs the conversion.
    std::function<void(double)> progress;
};

// An entry of the source that the ZIP cannot hold (a FIFO, a device, a socket), left out of it.
struct LeftOut
{
    QString name; // RawNames form
    QString type; // "FIFO", "character device", "block device", "socket"
};

struct Result
{
    bool converted = false;
    QString reason;       // when not converted: failure.reason(), one of the texts below with the system's words
    Failure failure;      // the same, as facts
    QString zipPath;      // the ZIP written, when converted
    bool stopped = false; // the application is closing; the caller must stop too
    bool namesWereEncrypted = false; // converted from an archive whose names needed the password
    qint64 entries = -1;  // the ZIP's entries (files, folders and links), when converted
    QList<LeftOut> leftOut; // what the ZIP could not hold
    QStringList notes;      // what the ZIP keeps only in part, or not at all ("comment not kept")
};

// Why a conversion failed, as the run lists it: "path (reason)".
namespace Reason {
inline constexpr auto kPassword = "needs a password";
inline constexpr auto kWrongPassword = "wrong password";
inline constexpr auto kDamaged = "damaged or incomplete";
inline constexpr auto kMissingVolume = "missing volume";
inline constexpr auto kNotArchive = "not an archive";
inline constexpr auto kCannotWriteZip = "cannot write the ZIP";
inline constexpr auto kCannotReadWork = "cannot read the unpacked files";
inline constexpr auto kUnsafe = "unsafe entry names or links";
inline constexpr auto kNotFound = "file not found";
inline constexpr auto kNotRegular = "not a regular file";
inline constexpr auto kCannotWriteWork = "cannot write the work folder";
inline constexpr auto kNoArchiver = "cannot run the archiver";
inline constexpr auto kStopped = "stopped";
inline constexpr auto kNotUtf8 = "entry names are not valid UTF-8";
inline constexpr auto kNameTooLong = "entry name too long for this file system";
inline constexpr auto kPathTooLong = "entry path too long for this file system";
inline constexpr auto kMismatch = "the ZIP read back does not match its source";
} // namespace Reason

// The private folder in the output folder that a ZIP is written into before it takes its name, and the
// one file it holds.
inline constexpr auto kPendingFolderPrefix = ".ferrowick-";
inline constexpr auto kPendingZipName = "pending.zip";

// A job's numbered steps: each runs while nothing has failed; the first failure decides the job's reason,
// and an error a step raised fails the job with that step's reason and the system's error behind it.
class JobSteps
{
public:
    JobSteps(Result& result, Procedure& proc) : m_result(result), m_proc(proc) {}

    void fail(const Failure& failure)
    {
        if (!m_result.reason.isEmpty())
            return;
        m_result.failure = failure;
        m_result.reason = failure.reason();
    }
    void run(int line, const char* raisedReason, const std::function<void()>& body)
    {
        if (!m_result.reason.isEmpty())
            return;
        if (!m_proc.line(line, body))
            fail({QString::fromLatin1(raisedReason), {}, m_proc.lastSystemError()});
    }

private:
    Result& m_result;
    Procedure& m_proc;
};

// Archiver arguments. Every path goes after "--", wildcards are off, and no password is offered, so an
// encrypted archive fails at once instead of asking. Paths must be absolute (a leading "@" would name a
// list file).
// withPassword: the archiver reads the password from its standard input instead (never an argument).
QStringList listArguments(const QString& archive, bool withPassword = false);
// Unpacks into the current folder; with names, only those entries.
QStringList unpackArguments(const QString& source, bool withPassword = false, const QStringList& names = {});

// The encrypted entries among names that the archiver's messages say it could not open with the password.
QStringList failedEncryptedEntries(const QByteArray& archiverOutput, const QStringList& names);
// Packs the current folder's content, hidden entries and links included, at the ZIP's root.
QStringList packArguments(const QString& zipPath);
// Tests every entry of an archive by unpacking it in memory.
QStringList testArguments(const QString& archive, bool withPassword = false, const QStringList& names = {});

// The entries of the unpacked tree (as listed below its folder) in the source's listing order: each listed
// path after the folders above it, anything the listing does not name (nothing, once the tree is checked)
// at the end.
QList<Zip::Entry> packEntries(const Listing& source, Zip::TreeListing tree);

// Each file keeps the password that opened it in the source; with encrypted names, every file gets that one.
void protectLikeTheSource(QList<Zip::Entry>& entries, const QString& headerPassword,
                          const QHash<QString, QString>& passwordOf);

// The short reason for a failed listing or unpack, read from the archiver's messages.
QString failureReason(const QByteArray& archiverOutput);
// The same with the system's error number the archiver's messages give ("errno=28 : ...") and its exit code.
Failure archiverFailure(const QByteArray& archiverOutput, qint32 exitCode = -1);

// The first difference between what the source lists and what the ZIP lists (every file's path, size
// and CRC-32, every link, every folder); empty when they agree. Facts the source listing lacks (a
// file's CRC under another checksum, a copy's content, a link's stored target) come from the work tree.
QString listingMismatch(const Listing& source, const Listing& zip, const QString& workFolder);

// Why the entries cannot be unpacked below folder on this file system (a name longer than a folder entry
// may be, or a path longer than the system takes); empty when they can.
QString lengthProblem(const Listing& source, const QString& folder);

// The ZIP name beside others: "<base>.zip", then "<base> (2).zip", "<base> (3).zip", ...; a base that would
// make the name longer than longestName bytes is shortened, by whole UTF-8 characters.
QString zipCandidate(const QString& folder, const QString& base, int attempt,
                     const QString& extension = QStringLiteral(".zip"), qsizetype longestName = 255);

// A name that createWorkFolder gives the folders it makes inside the work root.
bool isWorkFolderName(const QByteArray& name);

// Removes from outputFolder the private folders that conversions killed before their end left there
// (never one a running conversion uses).
void removeStalePending(const QString& outputFolder);

// Gives the pending ZIP the first free name of "<base><extension>", "<base> (2)<extension>", ... in
// outFolder, never over a taken one; zipPath is the name it took.
Failure publishZip(const QString& pendingZip, const QString& outFolder, const QString& baseName,
                   const QString& extension, QString& zipPath);

// source: archive or first volume; outputFolder: folder for the ZIP (may end in a separator).
// Errors are shown through prompts with the error report located "Convert.Rar2Zip" and the numbered lines.
Result Rar2Zip(const QString& source, const QString& outputFolder, const Staging& staging, Prompts& prompts);

} // namespace Convert
