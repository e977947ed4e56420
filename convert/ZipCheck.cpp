#include "ZipCheck.h"

#include "ArchiverProgress.h"
#include "Concurrent.h"
#include "Convert.h"
#include "SevenZipDialect.h"
#include "Shell32.h"

#include <QFile>
#include <QMap>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Convert {

namespace {

QString text(const char* reason)
{
    return QString::fromLatin1(reason);
}

// The files each password protects (the empty one: files not encrypted).
QMap<QByteArray, QStringList> filesByPassword(const std::deque<Expected>& expected)
{
    QMap<QByteArray, QStringList> groups;
    for (const Expected& e : expected) {
        if (e.kind == Zip::Kind::File)
            groups[e.password].append(e.path);
    }
    return groups;
}

} // namespace

QString difference(const Expected& want, const ListedEntry& got)
{
    const bool folder = want.kind == Zip::Kind::Folder;
    const bool link = want.kind == Zip::Kind::Symlink;
    if (got.path != want.path)
        return QStringLiteral("expected %1, found %2").arg(want.path, got.path);
    if (got.folder != folder || got.symlink != link)
        return QStringLiteral("%1 changed its type").arg(want.path);
    if (got.encrypted != !want.password.isEmpty())
        return QStringLiteral("%1 changed its encryption").arg(want.path);
    // AE-2 keeps no CRC: there the test's authentication of every byte stands in for it.
    const bool crcListed = want.password.isEmpty();
    if (!folder && (got.size != want.size || (crcListed && (!got.crc || *got.crc != want.crc))))
        return QStringLiteral("%1 changed its data").arg(want.path);
    if (want.mode && got.mode && *got.mode != *want.mode)
        return QStringLiteral("%1 changed its mode").arg(want.path);
    // The listing shows the NTFS time, in 100 ns.
    if (got.modified && (got.modified->seconds != want.modified.seconds ||
                         got.modified->nanoseconds / 100 != want.modified.nanoseconds / 100))
        return QStringLiteral("%1 changed its time").arg(want.path);
    return {};
}

ZipCheckResult checkZip(const QString& archiver, const QString& folder, const QString& zipPath,
                        std::deque<Expected> expected, const std::function<void(double)>& progress)
{
    ZipCheckResult out;
    const QMap<QByteArray, QStringList> groups = filesByPassword(expected);
    QString mismatch;
    qint32 listed = 0;
    int syncError = 0;
    Concurrent durable([&] {
        const int fd = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            syncError = errno;
        if (fd >= 0)
            ::close(fd);
    });
    Concurrent lister([&] {
        ListingReader reader;
        reader.onEntry = [&](ListedEntry&& e) {
            if (!mismatch.isEmpty())
                return;
            if (expected.empty()) {
                mismatch = QStringLiteral("%1 not written").arg(e.path);
                return;
            }
            mismatch = difference(expected.front(), e);
            expected.pop_front();
        };
        listed = Shell32::RunAndWait(archiver, SevenZip::listArguments(zipPath),
                                     {.windowStyle = 0,
                                      .workingDirectory = folder,
                                      .environment = SevenZip::environment(),
                                      .onOutput = [&](const QByteArray& bytes) { reader.feed(bytes); }});
        reader.finish();
    });

    // One test for the whole ZIP when a single password (or none) opens it; else one per password, each over
    // the files it protects.
    qint32 tested = 0;
    Failure listFileFailure;
    QList<QByteArray> passwords = groups.keys();
    passwords.removeAll(QByteArray());
    const bool whole = passwords.size() <= 1;
    if (!whole)
        passwords = groups.keys();
    const int passes = whole ? 1 : int(passwords.size());
    for (int pass = 0; pass < passes && tested == 0; ++pass) {
        const QByteArray password = passwords.value(pass);
        QTemporaryFile names(SevenZip::listFileTemplate(folder));
        QString listFile;
        if (!whole) {
            if (!SevenZip::writeListFile(names, groups.value(password))) {
                listFileFailure = {text(Reason::kCannotWriteWork), folder, errno};
                break;
            }
            listFile = names.fileName();
        }
        ArchiverProgress percentages;
        const bool withPassword = !password.isEmpty();
        tested = Shell32::RunAndWait(
            archiver, SevenZip::withProgress(SevenZip::testArguments(zipPath, withPassword, listFile)),
            {.windowStyle = 0,
             .workingDirectory = folder,
             .environment = SevenZip::environment(),
             .input = withPassword ? password + '\n' : QByteArray(),
             .onError = [&](const QByteArray& bytes) {
                 if (progress && percentages.feed(bytes))
                     progress((pass + percentages.percent() / 100.0) / passes);
             }});
    }
    lister.wait();
    durable.wait();
    if (tested == Shell32::kStopped || listed == Shell32::kStopped) {
        out.stopped = true;
        out.failure = {text(Reason::kStopped)};
    } else if (listFileFailure.failed()) {
        out.failure = listFileFailure;
    } else if (syncError != 0) {
        out.failure = {text(Reason::kCannotWriteZip), zipPath, syncError};
    } else if (tested != 0 || listed != 0) {
        out.failure = {text(Reason::kDamaged), zipPath, 0, tested != 0 ? tested : listed};
    } else {
        if (mismatch.isEmpty() && !expected.empty())
            mismatch = QStringLiteral("%1 missing").arg(expected.front().path);
        if (!mismatch.isEmpty())
            out.failure = {text(Reason::kMismatch) + QStringLiteral(": ") + mismatch, zipPath};
    }
    return out;
}

} // namespace Convert
