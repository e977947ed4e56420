#pragma once

#include "ArchiveListing.h"
#include "Failure.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace Convert {

// What one ZIP entry must be when it is read back.
struct Expected
{
    QString path; // as the archiver lists it: RawNames form, no trailing '/'
    Zip::Kind kind = Zip::Kind::File;
    qint64 size = 0;
    quint32 crc = 0;
    std::optional<quint16> mode;
    Zip::Time modified;
    QByteArray password; // the file is encrypted under it; empty: not encrypted
    bool deflated = false; // testing it inflates it, which takes far longer than summing stored data
};

// The first difference between what was written and what the ZIP's listing shows for one entry; empty when
// they agree.
QString difference(const Expected& want, const ListedEntry& got);

struct ZipCheckResult
{
    Failure failure;
    bool stopped = false;
};

// From this much deflated or encrypted data on, a ZIP is tested in two halves side by side: 7-Zip tests one
// entry after the other on one core. Stored data is summed at memory speed and does not count.
constexpr qint64 kTestHalvesFrom = 32 << 20;

// The names of the entries with data, in two halves about equal in deflated or encrypted data, every entry of
// a name in the same half (a name selects them all); none when there is less such data than halvesFrom, fewer
// than two names, or files under more than one password.
std::optional<std::pair<QStringList, QStringList>> testHalves(const std::deque<Expected>& expected, qint64 halvesFrom);

struct ZipCheckOptions
{
    std::function<void(double)> progress; // told the share tested
    qint64 halvesFrom = kTestHalvesFrom;
    // The ZIP was just written and is made durable meanwhile; false: it is only read.
    bool makeDurable = true;
    // The ZIP may well hold something else (one found under the job's name): it is tested only once its
    // listing matched, one step after the other.
    bool listFirst = false;
};

// Reads the ZIP back with the archiver: it tests every entry (under the password that protects it), while its
// listing is compared with expected, entry for entry and in order; a file the archiver reads as another
// format does not match. folder: the archiver's current folder, where its list files go.
ZipCheckResult checkZip(const QString& archiver, const QString& folder, const QString& zipPath,
                        std::deque<Expected> expected, const ZipCheckOptions& options = {});

} // namespace Convert
