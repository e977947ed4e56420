#include "LibarchiveSource.h"

#include "Convert.h"
#include "RawNames.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Convert {

namespace {

constexpr int kBlock = 64 * 1024;

// tar's unit, and its end-of-archive marker: two blocks of zeros.
constexpr qint64 kTarBlock = 512;
constexpr qint64 kTarEndMarker = 2 * kTarBlock;
// The longest record an empty tar is padded to: tar writes records of 20 blocks unless told otherwise, and
// tape blocking factors go up to 128.
constexpr qint64 kLongestTarRecord = 128 * kTarBlock;

// libarchive's own codes in archive_errno() that are not the system's (ARCHIVE_ERRNO_MISC and
// ARCHIVE_ERRNO_FILE_FORMAT on Linux).
bool isSystemErrno(int error)
{
    return error > 0 && error != EILSEQ;
}

// tar, or no format at all: what libarchive reports when its tar reader met the end marker first.
bool isTarLike(int family)
{
    return family == ARCHIVE_FORMAT_TAR || family == 0;
}

void supportFormats(archive* a)
{
    // Not format_all: it adds mtree, whose reader serves files of this disk named in a text file, and the
    // formats 7-Zip reads for us.
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_lha(a);
    archive_read_support_filter_all(a);
}

// Formats whose reader follows offsets within the file (ISO 9660's directories and continuation areas, xar's
// table of contents and its links): a crafted loop among them keeps libarchive going for ever, in time or
// memory. Their headers are first walked in a child process under limits.
constexpr rlim_t kWalkSeconds = 4;              // of processor time: a real walk takes a fraction of a second
constexpr unsigned kWalkWallSeconds = 120;      // however busy the machine, or a child that waits on a lock
constexpr rlim_t kWalkMemory = rlim_t(1) << 30; // more than what the parent has mapped

// The family of a stream (after any compression) that starts as a xar or holds an ISO 9660 volume
// descriptor; 0 for any other.
int offsetFollowingFamily(const QByteArray& head)
{
    constexpr qsizetype kIsoDescriptor = 32769; // "CD001" of the first volume descriptor
    if (head.startsWith("xar!"))
        return ARCHIVE_FORMAT_XAR;
    return head.mid(kIsoDescriptor, 5) == "CD001" ? ARCHIVE_FORMAT_ISO9660 : 0;
}

// Reads every header of the file, skipping the data; true when that ends, with an error or not, within the
// limits. Runs in a child: nothing of this process but libarchive is touched there.
bool headersEnd(const QByteArray& path)
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t mapped = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
    const pid_t child = ::fork();
    if (child < 0)
        return true; // not checked: read as before
    if (child == 0) {
        const rlimit cpu{kWalkSeconds, kWalkSeconds + 1};
        const rlimit memory{mapped + kWalkMemory, mapped + kWalkMemory};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_AS, &memory);
        // The limits' signals end it, whatever this process did with them.
        sigset_t limits;
        sigemptyset(&limits);
        for (const int signal : {SIGXCPU, SIGALRM}) {
            std::signal(signal, SIG_DFL);
            sigaddset(&limits, signal);
        }
        ::sigprocmask(SIG_UNBLOCK, &limits, nullptr);
        ::alarm(kWalkWallSeconds);
        archive* a = archive_read_new();
        supportFormats(a);
        archive_entry* header = nullptr;
        int r = archive_read_open_filename(a, path.constData(), kBlock);
        while (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
            r = archive_read_next_header(a, &header);
            if (r == ARCHIVE_OK || r == ARCHIVE_WARN)
                archive_read_data_skip(a);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<Timestamp> timestamp(bool set, qint64 seconds, long nanoseconds)
{
    if (!set)
        return std::nullopt;
    return Timestamp{seconds, quint32(std::clamp(nanoseconds, 0L, 999999999L))};
}

QByteArray nameOf(const char* utf8, const char* raw)
{
    return QByteArray(utf8 ? utf8 : raw ? raw : "");
}

} // namespace

// One libarchive handle over the file. libarchive 3.6 does not check a gzip member's CRC-32, so a gzip
// file is fed through our own read callback, which inflates the same bytes with zlib to check it.
struct LibarchiveSource::Reader
{
    archive* a = nullptr;
    QFile file;
    QByteArray buffer;
    bool checkGzip = false;
    z_stream z{};
    bool zOpen = false;
    bool zBetween = false; // at the end of a member: another may follow
    bool zDone = false;    // what follows the last member is not checked (gzip ignores it too)
    QString zError;

    ~Reader()
    {
        if (a)
            archive_read_free(a);
        if (zOpen)
            inflateEnd(&z);
    }

    bool open(const QString& path, bool raw)
    {
        a = archive_read_new();
        if (raw) {
            archive_read_support_filter_all(a);
            archive_read_support_format_raw(a);
        } else {
            supportFormats(a);
        }
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return openByName(path);
        char magic[2] = {};
        checkGzip = file.peek(magic, 2) == 2 && uchar(magic[0]) == 0x1f && uchar(magic[1]) == 0x8b;
        if (!checkGzip) {
            file.close();
            return openByName(path);
        }
        buffer.resize(kBlock);
        zOpen = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
        archive_read_set_callback_data(a, this);
        archive_read_set_read_callback(a, &Reader::readCallback);
        return archive_read_open1(a) == ARCHIVE_OK;
    }

    bool openByName(const QString& path)
    {
        return archive_read_open_filename(a, QFile::encodeName(path).constData(), kBlock) == ARCHIVE_OK;
    }

    static la_ssize_t readCallback(archive* a, void* data, const void** out)
    {
        auto* self = static_cast<Reader*>(data);
        const qint64 got = self->file.read(self->buffer.data(), self->buffer.size());
        if (got < 0) {
            archive_set_error(a, EIO, "%s", qPrintable(self->file.errorString()));
            return -1;
        }
        if (!self->check(got)) {
            archive_set_error(a, EILSEQ, "%s", qPrintable(self->zError));
            return -1;
        }
        *out = self->buffer.constData();
        return got;
    }

    // Inflates the bytes just read; false when they fail gzip's own check.
    bool check(qint64 length)
    {
        if (!zOpen || zDone || !zError.isEmpty())
            return zError.isEmpty();
        if (length == 0) {
            if (!zBetween)
                zError = QStringLiteral("truncated gzip input");
            return zError.isEmpty();
        }
        static thread_local char scratch[kBlock];
        z.next_in = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_in = uInt(length);
        while (z.avail_in > 0) {
            if (zBetween) {
                if (z.next_in[0] != 0x1f || (z.avail_in > 1 && z.next_in[1] != 0x8b)) {
                    zDone = true;
                    return true;
                }
                inflateReset(&z);
                zBetween = false;
            }
            z.next_out = reinterpret_cast<Bytef*>(scratch);
            z.avail_out = sizeof scratch;
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                zBetween = true;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                zError = QStringLiteral("gzip data: %1").arg(QString::fromLatin1(z.msg ? z.msg : "damaged"));
                return false;
            }
        }
        return true;
    }

    // Checks what libarchive left unread after the archive's end marker.
    bool checkRest()
    {
        if (!checkGzip)
            return true;
        while (zError.isEmpty() && !zDone) {
            const qint64 got = file.read(buffer.data(), buffer.size());
            if (got < 0) {
                zError = file.errorString();
                return false;
            }
            check(got);
            if (got == 0)
                break;
        }
        return zError.isEmpty();
    }
};

int LibarchiveSource::loopingFamily(const QString& path)
{
    QByteArray head;
    {
        Reader raw;
        archive_entry* header = nullptr;
        if (!raw.open(path, true) || archive_read_next_header(raw.a, &header) < ARCHIVE_WARN)
            return 0;
        head.resize(40 * 1024);
        qsizetype got = 0;
        while (got < head.size()) {
            const la_ssize_t n = archive_read_data(raw.a, head.data() + got, size_t(head.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        head.truncate(got);
    }
    const int family = offsetFollowingFamily(head);
    if (family == 0)
        return 0;
    // One walk per file as it is now: detect() and the reading both ask.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    const QString key = path + u'\n' + QString::number(info.st_size) + u'\n' + QString::number(info.st_mtim.tv_sec) +
                        u'.' + QString::number(info.st_mtim.tv_nsec);
    static QMutex mutex;
    static QHash<QString, bool> loops;
    {
        const QMutexLocker lock(&mutex);
        if (const auto known = loops.constFind(key); known != loops.cend())
            return *known ? family : 0;
    }
    const bool loop = !headersEnd(QFile::encodeName(path));
    const QMutexLocker lock(&mutex);
    loops.insert(key, loop);
    return loop ? family : 0;
}

LibarchiveSource::LibarchiveSource(const QString& path) : m_path(path) {}

LibarchiveSource::~LibarchiveSource() = default;

LibarchiveFormat LibarchiveSource::detect(const QString& path)
{
    LibarchiveFormat found;
    {
        Reader raw;
        if (!raw.open(path, true))
            return found;
        found.compressed = archive_filter_count(raw.a) > 1;
    }
    // Named by its signature alone when reading it would not end; the reading says why.
    if ((found.family = loopingFamily(path)) != 0)
        return found;
    Reader reader;
    archive_entry* header = nullptr;
    const int r = reader.open(path, false) ? archive_read_next_header(reader.a, &header) : ARCHIVE_FATAL;
    if (r >= ARCHIVE_WARN)
        found.family = archive_format(reader.a) & ARCHIVE_FORMAT_BASE_MASK;
    // Leading zeros read as a tar's end: only a real empty tar is one.
    if (r == ARCHIVE_EOF && isTarLike(found.family) && !isEmptyTar(path))
        found.family = 0;
    if (found.family == 0 && found.compressed)
        found.family = ARCHIVE_FORMAT_RAW;
    return found;
}

bool LibarchiveSource::isEmptyTar(const QString& path)
{
    Reader raw;
    archive_entry* header = nullptr;
    if (!raw.open(path, true) || archive_read_next_header(raw.a, &header) < ARCHIVE_WARN)
        return false;
    static thread_local char scratch[kBlock];
    qint64 size = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(raw.a, scratch, sizeof scratch);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        size += got;
        if (size > kLongestTarRecord || std::any_of(scratch, scratch + got, [](char c) { return c != 0; }))
            return false;
    }
    return size >= kTarEndMarker && size % kTarBlock == 0 && raw.checkRest();
}

bool LibarchiveSource::sevenZipNames(const QString& path, QList<QByteArray>& names)
{
    names.clear();
    const std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), kBlock) != ARCHIVE_OK)
        return false;
    archive_entry* header = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &header);
        if (r == ARCHIVE_EOF)
            return true;
        if (r < ARCHIVE_WARN)
            return false;
        const char* name = archive_entry_pathname_utf8(header);
        if (!name)
            return false;
        names.append(QByteArray(name));
    }
}

bool LibarchiveSource::fail(const char* what, int systemError, const QString& detail)
{
    m_failure = Failure{QString::fromLatin1(what), m_path, systemError, -1, detail};
    m_data = Data::None;
    return false;
}

bool LibarchiveSource::failFromArchive(const char* what)
{
    const int error = archive_errno(m_reader->a);
    const char* words = archive_error_string(m_reader->a);
    return fail(what, isSystemErrno(error) ? error : 0, QString::fromUtf8(words ? words : ""));
}

bool LibarchiveSource::open()
{
    m_opened = true;
    if (!QFileInfo::exists(m_path))
        return fail(Reason::kNotFound, ENOENT);
    if (loopingFamily(m_path) != 0)
        return fail(Reason::kDamaged, 0, QStringLiteral("its directories or table of contents loop"));
    m_reader = std::make_unique<Reader>();
    if (m_reader->open(m_path, false))
        return true;
    const QString formatError = QString::fromUtf8(archive_error_string(m_reader->a));
    if (isSystemErrno(archive_errno(m_reader->a)))
        return failFromArchive(Reason::kDamaged);
    // Not an archive libarchive knows: maybe one compressed file. A file no filter took is not one.
    m_reader = std::make_unique<Reader>();
    if (!m_reader->open(m_path, true))
        return failFromArchive(Reason::kDamaged);
    if (archive_filter_count(m_reader->a) <= 1)
        return fail(Reason::kNotArchive, 0, formatError);
    m_raw = true;
    return true;
}

bool LibarchiveSource::countRawSize(qint64& size)
{
    // The one file of a compressed stream has no stated size; one pass counts it.
    Reader counter;
    archive_entry* header = nullptr;
    if (!counter.open(m_path, true) || archive_read_next_header(counter.a, &header) < ARCHIVE_WARN) {
        const int error = archive_errno(counter.a);
        return fail(Reason::kDamaged, isSystemErrno(error) ? error : 0,
                    QString::fromUtf8(archive_error_string(counter.a)));
    }
    size = 0;
    static thread_local char scratch[kBlock];
    for (;;) {
        const la_ssize_t got = archive_read_data(counter.a, scratch, sizeof scratch);
        if (got == 0)
            break;
        if (got < 0) {
            const int error = archive_errno(counter.a);
            return fail(Reason::kDamaged, isSystemErrno(error) ? error : 0,
                        QString::fromUtf8(archive_error_string(counter.a)));
        }
        size += got;
    }
    return true;
}

bool LibarchiveSource::readHeader(SourceEntry& entry, QByteArray& group, bool& deferred)
{
    archive* a = m_reader->a;
    archive_entry* header = nullptr;
    deferred = false;
    const int r = archive_read_next_header(a, &header);
    if (r == ARCHIVE_EOF && m_headers == 0 && !m_raw) {
        // The format's reader found its end before any entry. tar takes a block of zeros for its end: a
        // disk image's leading zeros are not an empty tar.
        const bool compressed = archive_filter_count(a) > 1;
        m_saysEmpty = !isTarLike(archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) || isEmptyTar(m_path);
        if (!m_saysEmpty) {
            if (!compressed)
                return fail(Reason::kNotArchive, 0, QStringLiteral("no entries, and not an empty archive"));
            // Not an archive compressed: one compressed file.
            m_reader = std::make_unique<Reader>();
            m_raw = true;
            if (!m_reader->open(m_path, true))
                return failFromArchive(Reason::kDamaged);
            return readHeader(entry, group, deferred);
        }
    }
    if (r == ARCHIVE_EOF) {
        m_ended = true;
        if (!m_reader->checkRest())
            return fail(Reason::kDamaged, 0, m_reader->zError);
        while (!m_held.isEmpty())
            flushGroup(m_held.first().group);
        return true;
    }
    if (r < ARCHIVE_WARN)
        return failFromArchive(Reason::kDamaged);
    ++m_headers;

    const int format = archive_format(a);
    const int family = format & ARCHIVE_FORMAT_BASE_MASK;
    entry = SourceEntry{};
    entry.name = nameOf(archive_entry_pathname_utf8(header), archive_entry_pathname(header));
    const char* hardlink = archive_entry_hardlink(header);
    const char* hardlinkUtf8 = archive_entry_hardlink_utf8(header);
    if (hardlink || hardlinkUtf8) {
        entry.type = SourceEntry::Type::HardLink;
        entry.linkTarget = nameOf(hardlinkUtf8, hardlink);
    } else {
        switch (archive_entry_filetype(header)) {
        case AE_IFDIR:
            entry.type = SourceEntry::Type::Folder;
            break;
        case AE_IFLNK:
            entry.type = SourceEntry::Type::Symlink;
            entry.linkTarget = nameOf(archive_entry_symlink_utf8(header), archive_entry_symlink(header));
            break;
        case AE_IFIFO:
            entry.type = SourceEntry::Type::Fifo;
            break;
        case AE_IFCHR:
            entry.type = SourceEntry::Type::CharDevice;
            break;
        case AE_IFBLK:
            entry.type = SourceEntry::Type::BlockDevice;
            break;
        case AE_IFSOCK:
            entry.type = SourceEntry::Type::Socket;
            break;
        default:
            entry.type = SourceEntry::Type::File;
            break;
        }
    }
    // A plain ISO 9660 image and a compressed stream keep no permissions: libarchive makes some up.
    if (family != ARCHIVE_FORMAT_RAW && format != ARCHIVE_FORMAT_ISO9660)
        entry.mode = quint16(archive_entry_mode(header) & 07777);
    entry.modified =
        timestamp(archive_entry_mtime_is_set(header), archive_entry_mtime(header), archive_entry_mtime_nsec(header));
    entry.accessed =
        timestamp(archive_entry_atime_is_set(header), archive_entry_atime(header), archive_entry_atime_nsec(header));
    // ctime is the inode's change time, not its creation: only a birth time says when it was made.
    entry.created = timestamp(archive_entry_birthtime_is_set(header), archive_entry_birthtime(header),
                              archive_entry_birthtime_nsec(header));
    if (family == ARCHIVE_FORMAT_TAR) {
        // libarchive 3.6 reads pax's "-300000000.25" as -300000000 s plus 0.25 s, the fraction on the wrong
        // side of the sign.
        for (std::optional<Timestamp>* t : {&entry.modified, &entry.accessed, &entry.created})
            if (*t && (*t)->seconds < 0 && (*t)->nanoseconds > 0)
                **t = Timestamp{(*t)->seconds - 1, 1000000000u - (*t)->nanoseconds};
    }

    const qint64 stated = archive_entry_size_is_set(header) ? archive_entry_size(header) : 0;
    if (family == ARCHIVE_FORMAT_RAW) {
        // Named by gzip's header when it keeps the name; otherwise as gunzip or unxz would name it.
        if (entry.name == "data") {
            const QFileInfo info(m_path);
            const QString base = info.completeBaseName();
            entry.name = QFile::encodeName(base.isEmpty() ? info.fileName() : base);
        }
        if (!countRawSize(entry.size))
            return false;
    } else if (entry.type == SourceEntry::Type::File) {
        entry.size = stated;
    }

    // cpio: a hard-linked file's names share its data; the "new" formats give the data with the last name.
    const unsigned links = archive_entry_nlink(header);
    if (family == ARCHIVE_FORMAT_CPIO &&
        (entry.type == SourceEntry::Type::HardLink || (entry.type == SourceEntry::Type::File && links > 1))) {
        group = entry.type == SourceEntry::Type::HardLink ? entry.linkTarget : entry.name;
        if (const auto anchor = m_groupAnchor.constFind(group); anchor != m_groupAnchor.cend()) {
            entry.type = SourceEntry::Type::HardLink;
            entry.linkTarget = *anchor;
            entry.size = 0;
        } else if (stated > 0) {
            entry.type = SourceEntry::Type::File;
            entry.linkTarget.clear();
            entry.size = stated;
            m_groupAnchor.insert(group, entry.name);
            for (qsizetype i = 0; i < m_held.size();) {
                if (m_held[i].group == group) {
                    SourceEntry link = m_held.takeAt(i).entry;
                    link.type = SourceEntry::Type::HardLink;
                    link.linkTarget = entry.name;
                    link.size = 0;
                    m_ready.append(link);
                } else {
                    ++i;
                }
            }
        } else {
            entry.size = 0;
            m_held.append({entry, group});
            deferred = true;
            const auto members =
                std::count_if(m_held.cbegin(), m_held.cend(), [&](const Pending& p) { return p.group == group; });
            if (links > 0 && members >= qsizetype(links))
                flushGroup(group);
            return true;
        }
    }

    m_size = entry.size;
    m_entryName = RawNames::decode(entry.name);
    m_pos = 0;
    m_block = nullptr;
    m_blockLength = 0;
    m_archiveDataEnded = false;
    switch (entry.type) {
    case SourceEntry::Type::File:
        m_data = Data::Archive;
        break;
    case SourceEntry::Type::Symlink:
        m_data = Data::Memory;
        m_memory = entry.linkTarget;
        m_size = entry.size = m_memory.size();
        break;
    default:
        m_data = Data::None;
        entry.size = m_size = 0;
        break;
    }
    return true;
}

void LibarchiveSource::flushGroup(const QByteArray& group)
{
    // A group whose names all came without data (an empty file), or one cut short by the end: its first
    // name becomes the file, the rest link to it.
    QByteArray anchor;
    for (qsizetype i = 0; i < m_held.size();) {
        if (m_held[i].group != group) {
            ++i;
            continue;
        }
        SourceEntry e = m_held.takeAt(i).entry;
        if (anchor.isEmpty()) {
            anchor = e.name;
            e.type = SourceEntry::Type::File;
            e.linkTarget.clear();
            m_groupAnchor.insert(group, anchor);
        } else {
            e.type = SourceEntry::Type::HardLink;
            e.linkTarget = anchor;
        }
        e.size = 0;
        m_ready.append(e);
    }
}

bool LibarchiveSource::next(SourceEntry& entry)
{
    if (m_failure.failed())
        return false;
    if (!m_opened && !open())
        return false;
    m_data = Data::None;
    for (;;) {
        if (!m_ready.isEmpty()) {
            entry = m_ready.takeFirst();
            m_data = Data::None;
            m_size = m_pos = 0;
            return true;
        }
        if (m_ended)
            return false;
        SourceEntry read;
        QByteArray group;
        bool deferred = false;
        if (!readHeader(read, group, deferred))
            return false;
        if (m_ended || deferred)
            continue;
        entry = read;
        return true;
    }
}

qint64 LibarchiveSource::read(char* buffer, qint64 max)
{
    if (m_failure.failed())
        return -1;
    if (max <= 0 || m_pos >= m_size)
        return 0;
    max = std::min(max, m_size - m_pos);
    if (m_data == Data::Memory) {
        const qint64 n = std::min(max, qint64(m_memory.size()) - m_pos);
        std::memcpy(buffer, m_memory.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    if (m_data != Data::Archive)
        return 0;
    if (m_blockLength == 0 && !m_archiveDataEnded) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(m_reader->a, &block, &length, &offset);
        if (r == ARCHIVE_EOF) {
            m_archiveDataEnded = true;
        } else if (r < ARCHIVE_WARN) {
            failFromArchive(Reason::kDamaged);
            m_failure.entry = m_entryName;
            m_failure.fault = m_failure.detail.contains(QLatin1String("Truncated"), Qt::CaseInsensitive)
                                  ? QStringLiteral("unexpected end of data")
                                  : QStringLiteral("data error");
            return -1;
        } else {
            if (offset < m_pos || offset + qint64(length) > m_size) {
                fail(Reason::kDamaged, 0, QStringLiteral("data beyond the entry's size"));
                m_failure.entry = m_entryName;
                m_failure.fault = QStringLiteral("data beyond its size");
                return -1;
            }
            m_block = static_cast<const char*>(block);
            m_blockOffset = offset;
            m_blockLength = qint64(length);
        }
    }
    // A hole of a sparse file, before the next block or up to the end, reads as zeros.
    const qint64 holeEnd = m_blockLength > 0 ? m_blockOffset : m_size;
    if (m_pos < holeEnd) {
        const qint64 n = std::min(max, holeEnd - m_pos);
        std::memset(buffer, 0, size_t(n));
        m_pos += n;
        return n;
    }
    const qint64 n = std::min(max, m_blockLength);
    std::memcpy(buffer, m_block, size_t(n));
    m_block += n;
    m_blockOffset += n;
    m_blockLength -= n;
    m_pos += n;
    return n;
}

} // namespace Convert
