#include "TreeListing.h"

#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Zip {

namespace {

QString problem(const QByteArray& path, int error)
{
    return QStringLiteral("cannot list %1: %2")
        .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
}

// A folder whose content is listed apart: its path, its name as an entry, and where its content goes.
struct Subtree
{
    QByteArray path;
    QByteArray prefix;
    qsizetype after = 0; // the index of its own entry
    TreeListing listing;
};

// Names are read as bytes, so a name that is not valid in the locale's encoding keeps its exact bytes.
// With subtrees, the folders found are left there to be listed apart instead of being entered.
bool listFolder(const QByteArray& folder, const QByteArray& prefix, TreeListing& out,
                std::vector<Subtree>* subtrees = nullptr)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        out.error = problem(folder, errno);
        return false;
    }
    // Names are looked up in the open folder: one step for the kernel instead of the whole path.
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    const int at = ::dirfd(dir);
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace_back(d->d_name);
        errno = 0;
    }
    const int readError = errno;
    if (readError != 0) {
        out.error = problem(folder, readError);
        return false;
    }
    std::sort(names.begin(), names.end());

    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        struct stat st = {};
        if (::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out.error = problem(path, errno);
            return false;
        }
        Entry e;
        e.name = prefix + name;
        e.modified = {qint64(st.st_mtim.tv_sec), quint32(st.st_mtim.tv_nsec)};
        e.permissions = quint16(st.st_mode & 07777);
        if (S_ISREG(st.st_mode)) {
            e.kind = Kind::File;
            e.sourcePath = e.name;
            e.size = st.st_size;
            out.entries.append(std::move(e));
        } else if (S_ISLNK(st.st_mode)) {
            e.kind = Kind::Symlink;
            QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(at, name.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n >= target.size()) {
                out.error = problem(path, n < 0 ? errno : ENAMETOOLONG);
                return false;
            }
            target.truncate(n);
            e.linkTarget = target;
            e.permissions.reset();
            out.entries.append(std::move(e));
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = Kind::Folder;
            e.name += '/';
            const QByteArray below = e.name;
            out.entries.append(std::move(e));
            if (subtrees)
                subtrees->push_back({path, below, out.entries.size() - 1, {}});
            else if (!listFolder(path, below, out))
                return false;
        } else {
            out.error =
                QStringLiteral("cannot store %1 in a ZIP: not a file, folder or link").arg(QFile::decodeName(path));
            return false;
        }
    }
    return true;
}

} // namespace

TreeListing listTree(const QString& root)
{
    TreeListing out;
    QByteArray path = QFile::encodeName(root);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    // The folders at the top are listed side by side: a tree of many entries is mostly waiting on the kernel.
    std::vector<Subtree> subtrees;
    if (!listFolder(path, QByteArray(), out, &subtrees)) {
        out.entries.clear();
        return out;
    }
    if (subtrees.empty())
        return out;
    QThreadPool pool;
    for (Subtree& subtree : subtrees)
        pool.start([&subtree] { listFolder(subtree.path, subtree.prefix, subtree.listing); });
    pool.waitForDone();

    TreeListing whole;
    qsizetype count = out.entries.size();
    for (const Subtree& subtree : subtrees) {
        if (!subtree.listing.ok()) {
            whole.error = subtree.listing.error;
            return whole;
        }
        count += subtree.listing.entries.size();
    }
    whole.entries.reserve(count);
    auto next = subtrees.begin();
    for (qsizetype i = 0; i < out.entries.size(); ++i) {
        whole.entries.append(std::move(out.entries[i]));
        if (next != subtrees.end() && next->after == i) {
            for (Entry& e : next->listing.entries)
                whole.entries.append(std::move(e));
            next->listing.entries = {}; // never two copies of a large tree
            ++next;
        }
    }
    return whole;
}

} // namespace Zip
