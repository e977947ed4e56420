#include "ReaderChoice.h"

#include "LibarchiveSource.h"

#include <archive.h>

namespace Convert {

namespace {

struct Choice
{
    int family; // libarchive's format family, as LibarchiveSource::detect() finds it
    ArchiveReader reader;
    const char* why;
};

// The one table. Each row is backed by a case in tst_libarchivesource that shows the fact the other reader
// loses.
constexpr Choice kChoices[] = {
    {ARCHIVE_FORMAT_TAR, ArchiveReader::Libarchive,
     "tar: 7-Zip gives a pax sparse file under a made-up name with its raw sparse data"},
    {ARCHIVE_FORMAT_CPIO, ArchiveReader::Libarchive, "cpio: 7-Zip gives hard links as separate copies"},
    {ARCHIVE_FORMAT_ISO9660, ArchiveReader::Libarchive,
     "ISO 9660: 7-Zip ignores Rock Ridge (long names cut, no modes, links as files)"},
    {ARCHIVE_FORMAT_XAR, ArchiveReader::Libarchive,
     "xar: 7-Zip lists the table of contents as a file and FIFOs and hard links as plain files"},
    {ARCHIVE_FORMAT_RAW, ArchiveReader::Libarchive,
     "one compressed file: 7-Zip cannot open lz4 or lzip, and states no size for bzip2, zstd or lzma and only "
     "the last member's size for joined gzip members"},
    {ARCHIVE_FORMAT_AR, ArchiveReader::SevenZip, "ar: libarchive gives GNU ar's name table \"//\" as an entry"},
    {ARCHIVE_FORMAT_LHA, ArchiveReader::SevenZip, "LHA: 7-Zip reads it; no loss shown"},
};

// A compressed stream is libarchive's whatever it holds: 7-Zip would give the stream as one file.
constexpr const char* kCompressed = "compressed stream: 7-Zip gives it as one file and lacks lz4 and lzip";
constexpr const char* kOther = "7-Zip reads every other format (RAR, 7z, ZIP, cab, ...)";

const Choice* find(const LibarchiveFormat& format)
{
    for (const Choice& c : kChoices) {
        if (c.family == format.family)
            return &c;
    }
    return nullptr;
}

} // namespace

ArchiveReader chooseReader(const QString& path)
{
    const LibarchiveFormat format = LibarchiveSource::detect(path);
    if (format.compressed)
        return ArchiveReader::Libarchive;
    const Choice* choice = find(format);
    return choice ? choice->reader : ArchiveReader::SevenZip;
}

QString readerChoiceReason(const QString& path)
{
    const LibarchiveFormat format = LibarchiveSource::detect(path);
    const Choice* choice = find(format);
    if (format.compressed)
        return QString::fromLatin1(choice && format.family != ARCHIVE_FORMAT_RAW ? choice->why : kCompressed);
    return QString::fromLatin1(choice ? choice->why : kOther);
}

} // namespace Convert
