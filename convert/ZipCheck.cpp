#include "ZipCheck.h"

#include "ArchiverProgress.h"
#include "Concurrent.h"
#include "Convert.h"
#include "SevenZipDialect.h"
#include "Shell32.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace Convert {

namespace {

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

std::optional<std::pair<QStringList, QStringList>> testHalves(const std::deque<Expected>& expected, qint64 halvesFrom)
{
    QSet<QByteArray> passwords;
    QStringList names;
    QHash<QString, qint64> bytesOf;
    qint64 total = 0;
    for (const Expected& e : expected) {
        if (e.kind == Zip::Kind::Folder)
            continue;
        if (e.kind == Zip::Kind::File)
            passwords.insert(e.password);
        auto it = bytesOf.find(e.path);
        if (it == bytesOf.end()) {
            it = bytesOf.insert(e.path, 0);
            names.append(e.path);
        }
        const qint64 work = e.deflated || !e.password.isEmpty() ? e.size : 0;
        *it += work;
        total += work;
    }
    passwords.remove(QByteArray());
    if (total < halvesFrom || names.size() < 2 || passwords.size() > 1)
        return std::nullopt;
    std::pair<QStringList, QStringList> halves;
    qint64 first = 0;
    for (const QString& name : std::as_const(names)) {
        // To the first half while it stays nearer half of the data with the name than without.
        if (halves.first.isEmpty() || first + bytesOf.value(name) / 2 <= total / 2) {
            halves.first.append(name);
            first += bytesOf.value(name);
        } else {
            halves.second.append(name);
        }
    }
    if (halves.second.isEmpty())
        return std::nullopt;
    return halves;
}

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
                        std::deque<Expected> expected, const ZipCheckOptions& options)
{
    ZipCheckResult out;
    const std::function<void(double)>& progress = options.progress;
    const QMap<QByteArray, QStringList> groups = filesByPassword(expected);
    // Split before the listing's comparison takes the expected entries.
    const std::optional<std::pair<QStringList, QStringList>> halves =
        QThread::idealThreadCount() > 1 ? testHalves(expected, options.halvesFrom) : std::nullopt;
    QString mismatch;
    Shell32::ChildResult listed;
    int syncError = 0;
    std::optional<Concurrent> durable;
    if (options.makeDurable)
        durable.emplace([&] {
            const int fd = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0)
                syncError = errno;
            if (fd >= 0)
                ::close(fd);
        });
    const auto listZip = [&] {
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
        listed = SevenZip::list(archiver, folder, zipPath, reader);
        const QString type = reader.finish().type;
        if (listed.succeeded() && type.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
            mismatch =
                QStringLiteral("read as %1, not as a ZIP").arg(type.isEmpty() ? QStringLiteral("nothing") : type);
        else if (mismatch.isEmpty() && !expected.empty())
            mismatch = QStringLiteral("%1 missing").arg(expected.front().path);
    };
    std::optional<Concurrent> lister;
    if (options.listFirst)
        listZip();
    else
        lister.emplace(listZip);

    // Tests the files a list names (none: every file) under one password; a list that could not be written
    // sets listFailure.
    const auto test = [&](const QStringList* names, const QByteArray& password, const std::function<void(int)>& percent,
                          Failure& listFailure) -> Shell32::ChildResult {
        QTemporaryFile file(SevenZip::listFileTemplate(folder));
        QString listFile;
        if (names) {
            if (!SevenZip::writeListFile(file, *names)) {
                listFailure = {text(Reason::kCannotWriteWork), folder, errno};
                return {};
            }
            listFile = file.fileName();
        }
        ArchiverProgress percentages;
        const bool withPassword = !password.isEmpty();
        return Shell32::RunAndWait(archiver,
                                   SevenZip::withProgress(SevenZip::testArguments(zipPath, withPassword, listFile)),
                                   {.windowStyle = 0,
                                    .workingDirectory = folder,
                                    .environment = SevenZip::environment(),
                                    .input = withPassword ? password + '\n' : QByteArray(),
                                    .onError = [&](const QByteArray& bytes) {
                                        if (percent && percentages.feed(bytes))
                                            percent(percentages.percent());
                                    }});
    };

    // One test for the whole ZIP when a single password (or none) opens it, in two halves side by side when it
    // holds much data; else one per password, each over the files it protects.
    Shell32::ChildResult tested;
    Failure listFileFailure;
    QList<QByteArray> passwords = groups.keys();
    passwords.removeAll(QByteArray());
    const bool whole = passwords.size() <= 1;
    if (options.listFirst && (!listed.succeeded() || !mismatch.isEmpty())) {
        // Not the ZIP expected: nothing to test.
    } else if (halves) {
        const QByteArray password = passwords.value(0);
        Shell32::ChildResult other;
        Failure otherListFailure;
        {
            // The other half tells no progress: the bar moves from this thread only.
            Concurrent otherHalf([&] { other = test(&halves->second, password, {}, otherListFailure); });
            tested = test(
                &halves->first, password,
                [&](int percent) {
                    if (progress)
                        progress(percent / 100.0);
                },
                listFileFailure);
        }
        if (tested.succeeded() || other.stopped)
            tested = other;
        if (!listFileFailure.failed())
            listFileFailure = otherListFailure;
    } else {
        if (!whole)
            passwords = groups.keys();
        const int passes = whole ? 1 : int(passwords.size());
        for (int pass = 0; pass < passes && tested.succeeded() && !listFileFailure.failed(); ++pass) {
            const QStringList names = groups.value(passwords.value(pass));
            tested = test(
                whole ? nullptr : &names, passwords.value(pass),
                [&](int percent) {
                    if (progress)
                        progress((pass + percent / 100.0) / passes);
                },
                listFileFailure);
        }
    }
    if (lister)
        lister->wait();
    if (durable)
        durable->wait();
    if (tested.stopped || listed.stopped) {
        out.stopped = true;
        out.failure = {text(Reason::kStopped)};
    } else if (listFileFailure.failed()) {
        out.failure = listFileFailure;
    } else if (syncError != 0) {
        out.failure = {text(Reason::kCannotWriteZip), zipPath, syncError};
    } else if (!tested.succeeded() || !listed.succeeded()) {
        // The ZIP just written is what failed the archiver's test, whatever its messages say of it; a failed
        // start is said as such.
        const Shell32::ChildResult& failed = !tested.succeeded() ? tested : listed;
        out.failure = failed.started() ? Failure{text(Reason::kDamaged), zipPath, 0, failed.exitCode}
                                       : SevenZip::runFailure(failed, {});
    } else if (!mismatch.isEmpty()) {
        out.failure = {text(Reason::kMismatch) + QStringLiteral(": ") + mismatch, zipPath};
    }
    return out;
}

} // namespace Convert
