#pragma once

#include "Convert.h"
#include "EntrySource.h"
#include "ErrorReport.h"

#include <functional>
#include <memory>

namespace Convert {

// One archive converted entry for entry: each entry goes from its source straight into the ZIP, with no
// tree on disk between them; then the ZIP is read back by the archiver and its listing compared with what
// was written, entry for entry, before it takes its name.
struct StreamedJob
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
};

// The stages, in order: open the source; stream its entries into a pending ZIP beside the final name; read
// the ZIP back and compare; publish. Raised errors are reported through proc with the stage's line.
Result convertStreamed(const StreamedJob& job, const Staging& staging, Procedure& proc);

} // namespace Convert
