#pragma once

#include "Exclusions.h"
#include "Failure.h"
#include "JobEnd.h"
#include "Publish.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class Passwords;
class Prompts;

namespace Convert {

// What a run provides: the archiver (held in memory, or its private copy) and its private work root
// (absolute, user-only), the archiver's current folder, which holds nothing of an archive's but the
// short-lived lists of names that select its entries.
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
    // The entries left out of every ZIP.
    Exclusions exclusions;
    // A dry run: each job is named, listed and checked against the ZIPs already there, and stops before it
    // writes anything.
    bool dryRun = false;
    // When set, told how much of the job is done (0 to 1, never decreasing) as it moves, on the thread that
    // runs the conversion or on one of its helper threads (one at a time).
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
    // Stopped: the application is closing; the caller must stop too.
    JobEnd end = JobEnd::Skipped;
    QString reason;       // when not converted: failure.reason(), one of the texts below with the system's words
    Failure failure;      // the same, as facts
    // The ZIP written, the ZIP found when already converted, or the one a dry run would write.
    QString zipPath;
    bool namesWereEncrypted = false; // converted from an archive whose names needed the password
    qint64 entries = -1;  // the ZIP's entries (files, folders and links), when converted
    qint64 excluded = 0;  // the source's entries that the exclusions left out
    QList<LeftOut> leftOut; // what the ZIP could not hold
    QStringList notes;      // what the ZIP keeps only in part, or not at all ("comment not kept")
};

// Why a conversion failed, as the run lists it: "path (reason)".
namespace Reason {
inline constexpr auto kPassword = "needs a password";
inline constexpr auto kWrongPassword = "wrong password";
inline constexpr auto kDamaged = "damaged or incomplete";
inline constexpr auto kUnsupportedMethod = "unsupported compression method";
inline constexpr auto kMissingVolume = "missing volume";
inline constexpr auto kNotArchive = "not an archive";
inline constexpr auto kCannotWriteZip = "cannot write the ZIP";
inline constexpr auto kUnsafe = "unsafe entry names or links";
inline constexpr auto kNotFound = "file not found";
inline constexpr auto kNotRegular = "not a regular file";
inline constexpr auto kCannotWriteWork = "cannot write the work folder";
inline constexpr auto kNoArchiver = "cannot run the archiver";
inline constexpr auto kStopped = "stopped";
inline constexpr auto kNotUtf8 = "entry names are not valid UTF-8";
inline constexpr auto kPathTooLong = "entry path too long for this file system";
inline constexpr auto kMismatch = "the ZIP read back does not match its source";
inline constexpr auto kNameTooLong = "entry name too long for a ZIP";
// With the system's words behind it ("cannot read the archive: Permission denied").
inline constexpr auto kCannotRead = "cannot read the archive";
inline constexpr auto kPasswordTooLong = "password too long for an encrypted ZIP";
} // namespace Reason

// The longest password (in UTF-8 bytes) that 7-Zip takes for a WinZip AES entry: it refuses to open one
// encrypted under a longer password, so such a ZIP could never be read back, by it or by the user.
inline constexpr qsizetype kMaxZipPasswordBytes = 99;

// A reason as the text a Failure carries.
inline QString text(const char* reason)
{
    return QString::fromLatin1(reason);
}

// source: archive or first volume; outputFolder: folder for the ZIP (may end in a separator).
// Errors of the steps the window reports are shown through prompts as they come.
Result Rar2Zip(const QString& source, const QString& outputFolder, const Staging& staging, Prompts& prompts);

} // namespace Convert
