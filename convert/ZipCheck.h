#pragma once

#include "ArchiveListing.h"
#include "Failure.h"
#include "ZipWriter.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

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
};

// The first difference between what was written and what the ZIP's listing shows for one entry; empty when
// they agree.
QString difference(const Expected& want, const ListedEntry& got);

struct ZipCheckResult
{
    Failure failure;
    bool stopped = false;
};

// Reads the ZIP back with the archiver: it tests every entry (under the password that protects it), while its
// listing is compared with expected, entry for entry and in order. The ZIP is made durable meanwhile.
// folder: the archiver's current folder, where its list files go; progress is told the share tested.
ZipCheckResult checkZip(const QString& archiver, const QString& folder, const QString& zipPath,
                        std::deque<Expected> expected, const std::function<void(double)>& progress);

} // namespace Convert
