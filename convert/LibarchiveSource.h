#pragma once

#include "EntrySource.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

struct archive;
struct archive_entry;

namespace Convert {

// What libarchive makes of a file after its first header: the format family (ARCHIVE_FORMAT_TAR, ...,
// ARCHIVE_FORMAT_RAW for one compressed file) and whether a compression filter was undone to get there.
struct LibarchiveFormat
{
    int family = 0; // 0: none of the formats this reader opens
    bool compressed = false;
};

// The entries of a tar, cpio, ISO 9660, xar, ar or LHA archive, compressed or not, or the one file of a
// plain compressed stream (gzip, bzip2, xz, lzma, zstd, lz4, lzip), read with libarchive. Formats that
// 7-Zip reads (ZIP, RAR, 7z, cab) are not offered; neither is mtree, whose entries name files on this disk.
// Sparse holes read as zeros; a cpio hard link group comes out as one file and links to it.
class LibarchiveSource final : public EntrySource
{
public:
    explicit LibarchiveSource(const QString& path);
    ~LibarchiveSource() override;

    bool next(SourceEntry& entry) override;
    qint64 read(char* buffer, qint64 max) override;
    Failure failure() const override { return m_failure; }

    bool saysEmpty() const override { return m_saysEmpty; }

    // The format of the file at path, by its content; family 0 when libarchive does not read it here. A
    // file that starts with zeros is a tar only when it is an empty one.
    static LibarchiveFormat detect(const QString& path);
    // Whether the file, or the stream it compresses, is an empty tar: the end marker (two blocks of zeros)
    // and nothing after it but zeros up to the end of a record.
    static bool isEmptyTar(const QString& path);
    // The names a 7z archive's header holds, in order, as UTF-8 (a folder's with a trailing '/'), read without
    // its data; false when its header cannot be read here (encrypted, or a method this reader lacks).
    static bool sevenZipNames(const QString& path, QList<QByteArray>& names);

private:
    struct Reader;
    struct Pending
    {
        SourceEntry entry;
        QByteArray group; // the first name libarchive gave the hard link group
    };

    // ARCHIVE_FORMAT_ISO9660 or ARCHIVE_FORMAT_XAR for a file of that format whose headers, walked in a child
    // process under limits of time and memory, do not end (a continuation area or a link that leads back to
    // itself); 0 for any other.
    static int loopingFamily(const QString& path);

    bool open();
    bool readHeader(SourceEntry& entry, QByteArray& group, bool& deferred);
    bool fail(const char* what, int systemError = 0, const QString& detail = {});
    bool failFromArchive(const char* what);
    bool countRawSize(qint64& size);
    void flushGroup(const QByteArray& group);

    QString m_path;
    std::unique_ptr<Reader> m_reader;
    Failure m_failure;
    bool m_opened = false;
    bool m_ended = false;
    bool m_raw = false;       // read as one compressed file
    qint64 m_headers = 0;     // headers the format's reader gave
    bool m_saysEmpty = false; // it gave none, and the format shows there are none

    // The current entry's data.
    enum class Data { None, Memory, Archive, Skipped };
    Data m_data = Data::None;
    QByteArray m_memory; // a link target
    qint64 m_size = 0;   // logical size of the current entry
    QString m_entryName; // the current entry's name, for a failure reading its data
    qint64 m_pos = 0;    // bytes read() gave so far
    const char* m_block = nullptr;
    qint64 m_blockOffset = 0;
    qint64 m_blockLength = 0;
    bool m_archiveDataEnded = false;

    // cpio "new" formats keep a hard-linked file's data with its last name only: the earlier names wait
    // here until the one with the data has been given out, then follow it as links.
    QList<Pending> m_held;
    QHash<QByteArray, QByteArray> m_groupAnchor; // group -> name given out as the file
    QList<SourceEntry> m_ready;                  // entries to give before reading on
};

} // namespace Convert
