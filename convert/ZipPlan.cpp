#include "ZipPlan.h"

#include "EntryNames.h"
#include "RawNames.h"

#include <QFile>

#include <sys/stat.h>

namespace Convert {

namespace {

QString typeName(SourceEntry::Type type)
{
    switch (type) {
    case SourceEntry::Type::Fifo:
        return QStringLiteral("FIFO");
    case SourceEntry::Type::CharDevice:
        return QStringLiteral("character device");
    case SourceEntry::Type::BlockDevice:
        return QStringLiteral("block device");
    case SourceEntry::Type::Socket:
        return QStringLiteral("socket");
    default:
        return QStringLiteral("file");
    }
}

Zip::Time zipTime(const Timestamp& t)
{
    return {t.seconds, t.nanoseconds};
}

} // namespace

ZipPlan::Step ZipPlan::take(const SourceEntry& e) const
{
    Step step;
    if (e.type == SourceEntry::Type::Fifo || e.type == SourceEntry::Type::CharDevice ||
        e.type == SourceEntry::Type::BlockDevice || e.type == SourceEntry::Type::Socket) {
        // Named as the ZIP names its entries ("./fifo" is "fifo"); a name it could not hold stays as it is.
        const EntryNames::Planned named = EntryNames::plan(e.name, false);
        const bool kept = named.verdict == EntryNames::Verdict::Kept;
        if (kept && m_exclusions.excludes(named.name, false)) {
            step.fate = Fate::Excluded;
            return step;
        }
        step.fate = Fate::LeftOut;
        step.leftOut = {RawNames::decode(kept ? named.name : e.name), typeName(e.type)};
        return step;
    }
    const bool folder = e.type == SourceEntry::Type::Folder;
    const EntryNames::Planned planned = EntryNames::plan(e.name, folder);
    if (planned.verdict == EntryNames::Verdict::Root) {
        step.fate = Fate::Root;
        return step;
    }
    if (planned.verdict == EntryNames::Verdict::Unsafe) {
        step.fate = Fate::Unsafe;
        return step;
    }
    if (m_exclusions.excludes(folder ? planned.name.chopped(1) : planned.name, folder)) {
        step.fate = Fate::Excluded;
        return step;
    }
    // The ZIP's name fields hold 65,535 bytes.
    if (planned.name.size() > 0xffff) {
        step.fate = Fate::NameTooLong;
        return step;
    }
    Zip::Entry& z = step.entry;
    z.name = planned.name;
    z.permissions = e.mode;
    z.modified = e.modified ? zipTime(*e.modified) : m_archiveTime;
    if (e.accessed)
        z.accessed = zipTime(*e.accessed);
    if (e.created)
        z.created = zipTime(*e.created);
    z.comment = e.comment;
    switch (e.type) {
    case SourceEntry::Type::Folder:
        z.kind = Zip::Kind::Folder;
        break;
    case SourceEntry::Type::Symlink:
        z.kind = Zip::Kind::Symlink;
        z.size = e.linkTarget.size();
        break;
    case SourceEntry::Type::HardLink:
        // A file with its target's data. The target is named as the archive names it, "./" and all: it is
        // compared as the ZIP names them.
        z.kind = Zip::Kind::File;
        {
            // A link to a name that cannot be in the archive would take its data from outside it.
            const EntryNames::Planned target = EntryNames::plan(e.linkTarget, false);
            if (target.verdict != EntryNames::Verdict::Kept) {
                step.fate = Fate::Unsafe;
                return step;
            }
            step.linkTo = target.name;
        }
        break;
    default:
        z.kind = Zip::Kind::File;
        z.size = e.size;
        // The source's CRC, checked as the data passes, is the ZIP's: the read-back tests against it.
        z.crc32 = e.crc32;
        break;
    }
    return step;
}

void ZipPlan::add(const Zip::Entry& z)
{
    const bool file = z.kind == Zip::Kind::File;
    const QByteArray name = z.kind == Zip::Kind::Folder ? z.name.chopped(1) : z.name;
    const qsizetype index = qsizetype(m_expected.size());
    // The mode as written, defaults too: a ZIP found under the job's name must not differ even there.
    m_expected.push_back({RawNames::decode(name), z.kind, z.size, z.crc32.value_or(0),
                          quint16(Zip::unixMode(z) & 07777), z.modified,
                          file ? z.password.value_or(QByteArray()) : QByteArray()});
    if (file && !z.password)
        m_fileAt.insert(name, index);
    else
        m_fileAt.remove(name);
}

std::optional<qsizetype> ZipPlan::fileNamed(const QByteArray& name) const
{
    const auto it = m_fileAt.constFind(name);
    if (it == m_fileAt.cend())
        return std::nullopt;
    return *it;
}

Zip::Time archiveTime(const QString& sourcePath)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(sourcePath).constData(), &info) != 0)
        return {};
    return {info.st_mtim.tv_sec, quint32(info.st_mtim.tv_nsec)};
}

} // namespace Convert
