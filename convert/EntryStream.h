#pragma once

#include "Convert.h"
#include "EntrySource.h"
#include "ZipCheck.h"

#include <deque>
#include <functional>
#include <memory>

namespace Convert {

// One job as its stages see it.
struct Job
{
    QString sourcePath; // absolute
    QString baseName;   // the ZIP's name without its extension
    QString outFolder;  // no trailing separator
    QString zipExtension;
    // Opens the source anew: once for the entries, and again for each hard link's data.
    std::function<std::unique_ptr<EntrySource>()> open;
    // The bytes of data the entries hold, when the source's listing tells; else progress follows the
    // archive's own size.
    qint64 totalBytes = 0;
    // The password an encrypted entry of the source keeps in the ZIP; empty: the ZIP's entry is not encrypted.
    std::function<QByteArray(const SourceEntry&)> keptPassword;
};

// What streaming the entries gave.
struct Streamed
{
    Failure failure;
    bool stopped = false;
    std::deque<Expected> expected; // what the ZIP must hold, entry for entry
    QList<LeftOut> leftOut;
    qint64 excluded = 0; // entries the exclusions left out, never written nor expected
    QStringList notes; // what the ZIP could not keep ("comment not kept")
    QByteArray unsafe; // an entry or link that leads out of the unzipper's folder
    // Every entry was read back from the file as it was written, and agrees with what was written.
    bool readBack = false;
};

// Reads every entry of the job's source and writes it into zipPath; progress is told the share of the data
// streamed, from the thread that streams it.
Streamed streamEntries(const Job& job, const Staging& staging, const QString& zipPath,
                       const std::function<void(double)>& progress);

} // namespace Convert
