#include "AddFolder.h"

#include "ErrorReport.h"
#include "FileAttributes.h"
#include "Lifetime.h"
#include "Main.h"
#include "Prompts.h"
#include "VbError.h"

#include <QFile>
#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AddFolder {

namespace {

// The platform's limits, in bytes of the encoded path: PATH_MAX and NAME_MAX + 1.
constexpr qsizetype kPathLimit = 4096;
constexpr qsizetype kNameLimit = 256;

const QChar kSep = QLatin1Char('/');

QString withSeparator(const QString& folder)
{
    return folder.endsWith(kSep) ? folder : folder + kSep;
}

// A name whose bytes do not survive decoding would name another file (or none) when joined to a path.
bool decodesFaithfully(const char* raw, const QString& name)
{
    const char* c = raw;
    while (static_cast<unsigned char>(*c) < 0x80 && *c)
        ++c;
    if (!*c)
        return true; // plain ASCII, the common case, always comes back as it was
    return QFile::encodeName(name) == QByteArray(raw);
}

// Whether the entry names a regular file (or a link to one) the program could read. The type comes from
// the directory entry where it gives one; nothing is opened.
bool readableFileAt(int dirFd, const char* name, unsigned char type)
{
    if (type != DT_REG) {
        if (type != DT_LNK && type != DT_UNKNOWN)
            return false;
        struct stat info
        {
        };
        if (::fstatat(dirFd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            return false;
    }
    return ::faccessat(dirFd, name, R_OK, AT_EACCESS) == 0;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Negative, zero or positive as a comes before, with or after b in name order, before the tie-break.
int compareNatural(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a.at(i)) && isAsciiDigit(b.at(j))) {
            // Two runs of digits: by value, which is by length once leading zeros are passed over.
            while (i < a.size() - 1 && a.at(i) == u'0' && isAsciiDigit(a.at(i + 1)))
                ++i;
            while (j < b.size() - 1 && b.at(j) == u'0' && isAsciiDigit(b.at(j + 1)))
                ++j;
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && isAsciiDigit(a.at(endA)))
                ++endA;
            while (endB < b.size() && isAsciiDigit(b.at(endB)))
                ++endB;
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j) {
                if (a.at(i) != b.at(j))
                    return a.at(i) < b.at(j) ? -1 : 1;
            }
            continue;
        }
        const char16_t x = a.at(i).toCaseFolded().unicode();
        const char16_t y = b.at(j).toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void sortByName(QStringList& names)
{
    std::sort(names.begin(), names.end(), NameLess);
}

class DirStream
{
public:
    explicit DirStream(const QByteArray& path) : m_dir(::opendir(path.constData())), m_error(m_dir ? 0 : errno) {}
    ~DirStream()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    int openError() const { return m_error; }
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
    int m_error;
};

bool matchFrom(const QString& name, qsizetype n, const QString& pattern, qsizetype p)
{
    // Greedy star matching with a single backtrack point.
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern.at(p) == QLatin1Char('?') || pattern.at(p).toCaseFolded() == name.at(n).toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Identifies a folder however it was reached, so that a symbolic link back into the tree is not walked again.
using FolderId = QPair<quint64, quint64>;

std::optional<FolderId> folderIdAt(int dirFd, const char* name)
{
    struct stat info
    {
    };
    if (::fstatat(dirFd, name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderId(quint64(info.st_dev), quint64(info.st_ino));
}

std::optional<FolderId> folderId(const QString& path)
{
    return folderIdAt(AT_FDCWD, QFile::encodeName(path).constData());
}

bool isRoot(const QString& folder)
{
    return folder == QString(kSep);
}

// Hidden system folders (and their reparse-point form) are neither listed nor descended into. Only a name
// beginning with "." carries the hidden bit here, so no other folder needs a look at its attributes.
bool isHiddenSystemFolder(const QString& folder)
{
    QString trimmed = folder;
    while (trimmed.size() > 1 && trimmed.endsWith(kSep))
        trimmed.chop(1);
    if (!trimmed.mid(trimmed.lastIndexOf(kSep) + 1).startsWith(QLatin1Char('.')))
        return false;
    constexpr int kHiddenSystemFolder = FileAttributes::kHidden | FileAttributes::kSystem | FileAttributes::kDirectory;
    const std::optional<int> value = FileAttributes::of(folder);
    return value && (*value == kHiddenSystemFolder || *value == (kHiddenSystemFolder | FileAttributes::kReparsePoint));
}

bool walkable(const QString& folder)
{
    return isRoot(folder) || !isHiddenSystemFolder(folder);
}

struct Walk
{
    explicit Walk(Prompts& prompts)
        : proc(prompts, QStringLiteral("AddFolder.GetSubDirectories2016"),
               QString::fromLatin1(ErrorReport::kFolderWalkPrefix), FailureStep::SearchFolder)
    {
    }
    Procedure proc;
    QSet<FolderId> listed;
    bool stopped = false;
};

// Lets window events run; false, with the walk marked stopped, when the application is closing.
bool passEvents(Walk& walk)
{
    if (!Lifetime::yieldEvents())
        walk.stopped = true;
    return !walk.stopped;
}

// Reads an open folder: its direct subfolders are appended to found as folder + name + "/", in name order;
// everything else is kept in walked for the file lister.
void readFolder(const QString& folder, DirStream& dir, QStringList& found, WalkedFolder& walked, Walk& walk)
{
    struct Subfolder
    {
        QString name;
        FolderId id;
    };
    QList<Subfolder> subfolders;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        std::optional<FolderId> id;
        if (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (qstrcmp(raw, ".") == 0 || qstrcmp(raw, "..") == 0)
                continue;
            id = folderIdAt(dirFd, raw);
        }
        if (!id) {
            walked.nonFolders.append({QFile::decodeName(raw), QByteArray(raw), entry->d_type});
            continue;
        }
        if (!passEvents(walk))
            return;
        if (qstrlen(raw) >= kNameLimit)
            continue;
        const QString name = QFile::decodeName(raw);
        if (HasUnsafeChars(name) || !decodesFaithfully(raw, name))
            continue;
        subfolders.append({name, *id});
    }
    std::sort(subfolders.begin(), subfolders.end(),
              [](const Subfolder& a, const Subfolder& b) { return NameLess(a.name, b.name); });
    for (const Subfolder& subfolder : std::as_const(subfolders)) {
        if (walk.listed.contains(subfolder.id))
            continue;
        walk.listed.insert(subfolder.id);
        found.append(folder + subfolder.name + kSep);
    }
}

// Level by level: each folder of a level is read for its subfolders, which make up the next level. The
// start entries stay in the result even when they are no folder (they only add nothing); deeper entries
// belong to it when they are still folders and are not hidden system folders. A folder that refuses to be
// read for lack of permission, or that vanished, leaves the result; any other failure is reported and the
// folder stays. Deeper levels are read only when recursive.
void walkTree(const QStringList& start, bool recursive, Walk& walk,
              const std::function<void(const WalkedFolder&)>& reached)
{
    for (const QString& folder : start) {
        if (const std::optional<FolderId> id = folderId(folder))
            walk.listed.insert(*id);
    }
    QStringList level = start;
    for (int depth = 0; !level.isEmpty(); ++depth) {
        const bool isStart = depth == 0;
        const bool readLevel = isStart || recursive;
        QStringList next;
        for (const QString& folder : std::as_const(level)) {
            // Below the start a folder shows that it still is one when it is read; only a start entry needs a look.
            const bool isFolder = !isStart || Main::IsFolder(folder);
            if (!passEvents(walk))
                return;
            const bool usable = walkable(folder);
            if (!isStart && !usable)
                continue;
            WalkedFolder walked{folder, -1, {}};
            std::optional<DirStream> dir;
            if (readLevel && isFolder && usable && QFile::encodeName(folder).size() < kPathLimit) {
                bool dropped = false;
                walk.proc.line(102, [&] {
                    dir.emplace(QFile::encodeName(folder));
                    if (!dir->isOpen()) {
                        const int error = dir->openError();
                        if (error != EACCES && error != EPERM && error != ENOENT && error != ENOTDIR)
                            throw VbError(VbError::PathFileAccessError);
                        dropped = true;
                        return;
                    }
                    readFolder(folder, *dir, next, walked, walk);
                    walked.dirFd = ::dirfd(dir->get());
                });
                if (walk.stopped)
                    return;
                if (dropped)
                    continue;
            } else if (!isStart && !Main::IsFolder(folder)) {
                continue;
            }
            reached(walked);
        }
        if (!readLevel)
            break;
        level = next;
    }
}

QStringList filesOf(int dirFd, const QList<WalkedFolder::Entry>& entries, const QString& pattern)
{
    QStringList names;
    for (const WalkedFolder::Entry& entry : entries) {
        if (!decodesFaithfully(entry.raw.constData(), entry.name) || !MatchesPattern(entry.name, pattern))
            continue;
        if (readableFileAt(dirFd, entry.raw.constData(), entry.type))
            names.append(entry.name);
    }
    sortByName(names);
    return names;
}

} // namespace

QString PickFolder(Prompts& prompts, const QString& title, const QString& startFolder)
{
    QString chosen = prompts.pickFolder(title, startFolder);
    while (chosen.size() > 1 && chosen.endsWith(kSep))
        chosen.chop(1);
    return chosen;
}

void GetSubDirectories2016(QStringList& folders, bool recursive, Prompts& prompts)
{
    Walk walk(prompts);
    QStringList result;
    walkTree(folders, recursive, walk, [&](const WalkedFolder& folder) { result.append(folder.entry); });
    if (!walk.stopped)
        folders = result;
}

bool WalkFolders(const QStringList& start, Prompts& prompts, const std::function<void(const WalkedFolder&)>& reached)
{
    Walk walk(prompts);
    walkTree(start, true, walk, reached);
    return !walk.stopped && !Lifetime::stopRequested();
}

QStringList FilesIn(const WalkedFolder& folder, const QString& pattern)
{
    if (folder.dirFd < 0)
        return GetFolderFiles(folder.entry, pattern);
    return filesOf(folder.dirFd, folder.nonFolders, pattern);
}

bool MatchesPattern(const QString& name, const QString& pattern)
{
    if (matchFrom(name, 0, pattern, 0))
        return true;
    // "name.*" also matches "name", as it always has on the original platform.
    return pattern.endsWith(QLatin1String(".*")) && matchFrom(name, 0, pattern.chopped(2), 0);
}

QStringList GetFolderFiles(const QString& folder, const QString& pattern)
{
    const QString base = withSeparator(folder);
    DirStream dir(QFile::encodeName(base));
    if (!dir.isOpen())
        return {};
    QList<WalkedFolder::Entry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_type != DT_DIR) // includes "." and ".."
            entries.append({QFile::decodeName(entry->d_name), QByteArray(entry->d_name), entry->d_type});
    }
    return filesOf(::dirfd(dir.get()), entries, pattern);
}

bool NameLess(const QString& a, const QString& b)
{
    const int order = compareNatural(a, b);
    return order != 0 ? order < 0 : a < b;
}

bool IsOpenableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    return readableFileAt(AT_FDCWD, QFile::encodeName(path).constData(), DT_UNKNOWN);
}

bool HasUnsafeChars(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == 0xFFFD)
            return true;
    }
    return false;
}

} // namespace AddFolder
