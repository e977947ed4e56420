/*
 * Estimates how many more descriptors and tasks the process may take before a limit refuses them,
 * and turns that into a count of units. On Linux, descriptors left are the soft RLIMIT_NOFILE less
 * what /proc/self/fd lists. Tasks left are the lower of two values: the user's soft RLIMIT_NPROC
 * less the threads of all that user's processes, and the smallest room any pids group on the path
 * leaves. kUnlimited marks a limit that is absent or unreadable, and unitsIn passes it through so
 * that affordable ignores it.
 */
#include "ProcessLimits.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace ProcessLimits {

namespace {

// Sentinel for no limit; it is compared by equality, so only a value passed through unchanged
// counts as unlimited.
constexpr qint64 kUnlimited = LLONG_MAX;

#ifdef Q_OS_LINUX

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// "Key:\tvalue ..." of a /proc status file; -1 when missing.
qint64 statusField(const QByteArray& status, QByteArrayView key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(key) && line.size() > key.size() && line.at(key.size()) == ':') {
            const QByteArray value = line.mid(key.size() + 1).simplified(); // "Uid:" holds four ids: the first
            bool ok = false;
            // Only the first number counts: "Uid:\t1000\t1001\t..." simplifies to "1000 1001 ..."
            // and gives 1000; text that is not a number gives -1.
            const qint64 n = value.left(value.indexOf(' ') < 0 ? value.size() : value.indexOf(' ')).toLongLong(&ok);
            return ok ? n : -1;
        }
    }
    return -1;
}

qint64 openDescriptors()
{
    const qsizetype count = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System |
                                                                              QDir::NoDotAndDotDot)
                                .size();
    return count > 0 ? count : 64; // no /proc: a guess that leaves room for what a start-up opens
}

// Threads of every process of this real user: what RLIMIT_NPROC counts.
qint64 tasksOfUser(uid_t user)
{
    qint64 tasks = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QByteArray status = readSmallFile(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
        // A missing or unreadable Uid gives -1, which matches no uid; a Threads count that cannot
        // be read still counts the process as one task.
        if (statusField(status, "Uid") == qint64(user))
            tasks += std::max<qint64>(1, statusField(status, "Threads"));
    }
    return tasks;
}

// The room the pids controller leaves: the smallest of pids.max - pids.current along the group's path.
qint64 tasksLeftInGroup()
{
    qint64 left = kUnlimited;
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        // "0::/path" in the unified hierarchy, "N:pids:/path" in the pids controller's own one.
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        QString root;
        if (fields.at(0) == "0" && fields.at(1).isEmpty())
            root = QStringLiteral("/sys/fs/cgroup");
        else if (fields.at(1).split(',').contains("pids"))
            root = QStringLiteral("/sys/fs/cgroup/pids");
        else
            continue;
        // The path is everything after the second colon, so a path that holds colons stays whole.
        QString group = QString::fromUtf8(line.mid(fields.at(0).size() + fields.at(1).size() + 2)).trimmed();
        while (!group.isEmpty() && group != QLatin1String("/")) {
            const QString folder = root + group;
            bool limited = false;
            const qint64 max = readSmallFile(folder + QStringLiteral("/pids.max")).trimmed().toLongLong(&limited);
            bool counted = false;
            const qint64 current =
                readSmallFile(folder + QStringLiteral("/pids.current")).trimmed().toLongLong(&counted);
            if (limited && counted)
                left = std::min(left, max - current);
            // Walks up one level: "/a/b" checks /a/b, then /a, then stops at the empty prefix, so
            // the hierarchy's root itself is never read.
            group = group.left(std::max<qsizetype>(0, group.lastIndexOf(QLatin1Char('/'))));
        }
    }
    return left;
}

#endif

qint64 descriptorsLeft()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
#ifdef Q_OS_LINUX
    // Goes negative when more are open than the soft limit allows; unitsIn then yields 0.
    return qint64(limit.rlim_cur) - openDescriptors();
#else
    return qint64(limit.rlim_cur) - 64;
#endif
#else
    return kUnlimited;
#endif
}

qint64 tasksLeft()
{
    qint64 left = kUnlimited;
#ifdef Q_OS_LINUX
    rlimit limit{};
    // The kernel does not hold root to this limit.
    if (::getuid() != 0 && ::getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        left = qint64(limit.rlim_cur) - tasksOfUser(::getuid());
    left = std::min(left, tasksLeftInGroup());
#endif
    return left;
}

qint64 unitsIn(qint64 left, int reserve, int perUnit)
{
    if (left == kUnlimited || perUnit <= 0)
        return kUnlimited;
    // Example: 1000 left, reserve 100 and 4 per unit give 225; a reserve larger than what is left
    // gives 0.
    return std::max<qint64>(0, (left - reserve) / perUnit);
}

} // namespace

int affordable(int wanted, Need perUnit, Need reserve)
{
    if (wanted <= 0)
        return 0;
    qint64 units = wanted;
    units = std::min(units, unitsIn(descriptorsLeft(), reserve.descriptors, perUnit.descriptors));
    // Tasks are checked only while a unit still fits, so a descriptor shortfall spares the walk
    // over every process in /proc.
    if (units > 0)
        units = std::min(units, unitsIn(tasksLeft(), reserve.tasks, perUnit.tasks));
    // units never exceeds wanted, so it fits an int.
    return int(units);
}

} // namespace ProcessLimits
