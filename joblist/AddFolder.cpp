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
    return QFile::encodeName(name) == QByteArray(raw);
}

// Directory streams are closed on every path out of a listing.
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

// Hidden system folders (and their reparse-point form) are neither listed nor descended into.
bool isHiddenSystemFolder(const QString& folder)
{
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
    Prompts& prompts;
    QSet<FolderId> listed;
    bool stopped = false;
};

enum class Listing { Done, Dropped };

// Appends folder + name + "/" for each direct subfolder, in listing order. Dropped when the folder cannot be
// listed for lack of permission or because it is gone; other failures raise.
Listing listSubfolders(const QString& folder, QStringList& found, Walk& walk)
{
    DirStream dir(QFile::encodeName(folder));
    if (!dir.isOpen()) {
        const int error = dir.openError();
        if (error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR)
            return Listing::Dropped;
        throw VbError(VbError::PathFileAccessError);
    }
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue;
        if (!Lifetime::yieldEvents()) {
            walk.stopped = true;
            return Listing::Done;
        }
        const char* raw = entry->d_name;
        if (qstrcmp(raw, ".") == 0 || qstrcmp(raw, "..") == 0 || qstrlen(raw) >= kNameLimit)
            continue;
        const QString name = QFile::decodeName(raw);
        if (HasUnsafeChars(name) || !decodesFaithfully(raw, name))
            continue;
        const std::optional<FolderId> id = folderIdAt(dirFd, raw);
        if (!id || walk.listed.contains(*id))
            continue;
        walk.listed.insert(*id);
        found.append(folder + name + kSep);
    }
    return Listing::Done;
}

void walkLevel(QStringList& folders, bool recursive, Walk& walk)
{
    Procedure proc(walk.prompts, QStringLiteral("AddFolder.GetSubDirectories2016"),
                   QString::fromLatin1(ErrorReport::kFolderWalkPrefix));
    QStringList found;
    const QStringList level = folders;
    for (const QString& folder : level) {
        if (!Main::IsFolder(folder) || QFile::encodeName(folder).size() >= kPathLimit)
            continue;
        if (!Lifetime::yieldEvents()) {
            walk.stopped = true;
            return;
        }
        if (!walkable(folder))
            continue;
        proc.line(102, [&] {
            if (listSubfolders(folder, found, walk) == Listing::Dropped)
                folders.removeOne(folder);
        });
        if (walk.stopped)
            return;
    }
    if (recursive && !found.isEmpty()) {
        proc.line(104, [&] { walkLevel(found, true, walk); });
        if (walk.stopped)
            return;
    }
    proc.line(106, [&] {
        for (const QString& folder : std::as_const(found)) {
            if (!Main::IsFolder(folder))
                continue;
            if (!Lifetime::yieldEvents()) {
                walk.stopped = true;
                return;
            }
            if (walkable(folder))
                folders.append(folder);
        }
    });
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
    Walk walk{prompts, {}, false};
    for (const QString& folder : std::as_const(folders)) {
        if (const std::optional<FolderId> id = folderId(folder))
            walk.listed.insert(*id);
    }
    QStringList result = folders;
    walkLevel(result, recursive, walk);
    if (!walk.stopped)
        folders = result;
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
    QStringList names;
    DirStream dir(QFile::encodeName(base));
    if (!dir.isOpen())
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_type == DT_DIR)
            continue; // includes "." and ".."
        const QString name = QFile::decodeName(entry->d_name);
        if (!decodesFaithfully(entry->d_name, name) || !MatchesPattern(name, pattern))
            continue;
        if (IsOpenableFile(base + name))
            names.append(name);
    }
    return names;
}

bool IsOpenableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    // Checked before opening: opening a device can have effects of its own.
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The path may have been replaced between the two looks.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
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
