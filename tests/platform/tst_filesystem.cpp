/*
 * Exercises the platform file helpers against real files inside throwaway QTemporaryDir folders,
 * covering no-replace renames, recursive tree removal, private work folders and their cleaner,
 * name claims and their cleaner, and the choice of temporary folder. Most tests are data driven. A
 * _data slot lists rows that name a setup as a string, and the matching slot builds that setup
 * with if-else chains on the string. It then calls the helper once and checks both the returned
 * value and that nothing beyond the intended target changed. The helpers in the anonymous
 * namespace are shared by every test in the file.
 */
#include "FolderTree.h"
#include "LockedFolder.h"
#include "NameClaim.h"
#include "NoReplaceRename.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using NoReplaceRename::Method;
using NoReplaceRename::Outcome;

// Registers the enums with the meta-type system so QTest::addColumn and QFETCH can carry them in
// data rows.
Q_DECLARE_METATYPE(NoReplaceRename::Method)
Q_DECLARE_METATYPE(NoReplaceRename::Outcome)

namespace {

// Returns true only when the file opened and every byte was written; an existing file is
// truncated, since WriteOnly on a QFile implies Truncate.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as a fixed marker rather than as an empty array, so a
// comparison with expected contents, empty ones included, fails when the file is gone.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Uses lstat rather than stat, so a symlink, even a dangling one, counts as present; the removal
// tests rely on this to prove that a link itself was deleted.
bool existsNoFollow(const QByteArray& path)
{
    struct stat info
    {
    };
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestFileSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noReplaceRename_data();
    void noReplaceRename();

    void removeTree_data();
    void removeTree();
    void removeTreeDeeperThanTheLongestPath();
    void removeTreeReportsWhatStays();

    void lockedFolderIsPrivateAndUnique();
    void staleFoldersGoOthersStay_data();
    void staleFoldersGoOthersStay();
    void staleClaimsGoOthersStay_data();
    void staleClaimsGoOthersStay();

    void temporaryFolder_data();
    void temporaryFolder();
};

// Crosses every method with eight setups of the destination name. Anything already at the new
// name, even an empty file or a dangling link, must give NameTaken, while a missing source or a
// missing parent folder must give Failed.
void TestFileSystem::noReplaceRename_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("target"); // what holds the new name before the move
    QTest::addColumn<Outcome>("outcome");
    // The first member is used only in row names, for example "link, folder there".
    const QList<QPair<const char*, Method>> methods{
        {"best", Method::Best}, {"link", Method::LinkThenUnlink}, {"reserve", Method::ReserveThenRename}};
    for (const auto& [name, method] : methods) {
        QTest::addRow("%s, free name", name) << method << "none" << Outcome::Done;
        QTest::addRow("%s, file there", name) << method << "file" << Outcome::NameTaken;
        QTest::addRow("%s, empty file there", name) << method << "empty" << Outcome::NameTaken;
        QTest::addRow("%s, folder there", name) << method << "folder" << Outcome::NameTaken;
        QTest::addRow("%s, dangling link there", name) << method << "dangling" << Outcome::NameTaken;
        QTest::addRow("%s, link to a file there", name) << method << "link" << Outcome::NameTaken;
        QTest::addRow("%s, source missing", name) << method << "no source" << Outcome::Failed;
        QTest::addRow("%s, folder missing", name) << method << "no folder" << Outcome::Failed;
    }
}

// Builds the row's setup in a fresh folder and moves pending.zip to x.zip with the row's method.
// It then checks the outcome, the contents under both names, the untouched file elsewhere, and the
// number of entries left in the folder.
void TestFileSystem::noReplaceRename()
{
    QFETCH(Method, method);
    QFETCH(QString, target);
    QFETCH(Outcome, outcome);
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("pending.zip"));
    QString to = dir.filePath(QStringLiteral("x.zip"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(elsewhere, "someone else's"));
    // For "no source" only the source is missing, so the move must fail while x.zip is still free.
    if (target != QLatin1String("no source"))
        QVERIFY(writeFile(from, "new zip"));
    // Each branch puts one kind of entry at the new name; the dangling link points at a name that
    // is never created in the folder.
    if (target == QLatin1String("file"))
        QVERIFY(writeFile(to, "mine"));
    else if (target == QLatin1String("empty"))
        QVERIFY(writeFile(to, ""));
    else if (target == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(to));
    else if (target == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), to));
    else if (target == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, to));
    else if (target == QLatin1String("no folder"))
        to = dir.filePath(QStringLiteral("missing/x.zip"));
    // The new name's state is captured before the move so the failure branch can check that its
    // type is unchanged. QFileInfo::isFile follows links, so for the "link" row held contains the
    // linked file's contents, "someone else's".
    const QFileInfo before(to);
    const QByteArray held = before.isFile() ? readFile(to) : QByteArray();

    const NoReplaceRename::Result result = NoReplaceRename::move(from, to, method);
    QCOMPARE(result.outcome, outcome);
    // On success the new name holds the source's bytes and the old name is gone, so the file was
    // moved, not copied.
    if (outcome == Outcome::Done) {
        QCOMPARE(readFile(to), QByteArray("new zip"));
        QVERIFY(!QFileInfo::exists(from));
    } else {
        // A Failed outcome must carry the errno that caused it; NameTaken rows are not checked for
        // one.
        if (outcome == Outcome::Failed)
            QVERIFY(result.errorNumber != 0);
        // Nothing changed: the new name holds what it held, the file keeps its old name.
        QCOMPARE(QFileInfo(to).isSymLink(), before.isSymLink());
        QCOMPARE(QFileInfo(to).isDir(), before.isDir());
        if (before.isFile())
            QCOMPARE(readFile(to), held);
        // Whenever the source existed, it keeps its name and its bytes.
        if (target != QLatin1String("no source"))
            QCOMPARE(readFile(from), QByteArray("new zip"));
    }
    // This is checked in every row, so no method may write through the symlink of the "link" row.
    QCOMPARE(readFile(elsewhere), QByteArray("someone else's"));
    // Nothing was copied or left beside: the other file, and the moved file under one of its names.
    int expected = 3;
    // Expected entries are elsewhere, the source under one of its names, and whatever held the
    // target. For example, "file" gives elsewhere, pending.zip and x.zip, which is 3, and "none"
    // gives elsewhere and x.zip, which is 2. "no folder" gives elsewhere and pending.zip, 2, since
    // missing/ is never made, and "no source" leaves only elsewhere, 1.
    if (target == QLatin1String("no source"))
        expected = 1;
    else if (target == QLatin1String("none") || target == QLatin1String("no folder"))
        expected = 2;
    // Hidden and System widen the listing to dot files and special entries, so a leftover
    // temporary name of any kind would change the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
             expected);
}

// Each row names a tree shape that removeTree builds; every shape must be removed, and nothing
// reached through a link may be touched.
void TestFileSystem::removeTree_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain tree") << "plain";
    QTest::newRow("names that are not UTF-8") << "bytes";
    QTest::newRow("folders without permissions") << "locked";
    QTest::newRow("links are removed, never followed") << "links";
    QTest::newRow("a FIFO and a socket") << "special";
    QTest::newRow("a link given as the folder") << "top link";
    QTest::newRow("nothing there") << "missing";
}

// Builds a folder named tree beside a folder named outside that holds keep.txt; the final read of
// keep.txt proves that links into outside were not followed.
void TestFileSystem::removeTree()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // Paths are kept as raw bytes and handed to POSIX calls, so names that are not valid UTF-8
    // reach the file system unchanged.
    const QByteArray root = QFile::encodeName(dir.filePath(QStringLiteral("tree")));
    const QByteArray outside = QFile::encodeName(dir.filePath(QStringLiteral("outside")));
    QVERIFY(::mkdir(outside.constData(), 0700) == 0);
    QVERIFY(writeFile(QFile::decodeName(outside + "/keep.txt"), "keep"));
    if (kind != QLatin1String("missing"))
        QVERIFY(::mkdir(root.constData(), 0700) == 0);
    // For "missing" the root was never made, so this mkdir is expected to fail and the row
    // continues with no tree at all. FolderTree::remove must then still report success for a path
    // that does not exist.
    QVERIFY(::mkdir(root + "/sub", 0700) == 0 || kind == QLatin1String("missing"));

    if (kind == QLatin1String("plain")) {
        QVERIFY(writeFile(QFile::decodeName(root + "/sub/a.txt"), "a"));
        QVERIFY(writeFile(QFile::decodeName(root + "/.hidden"), "h"));
    } else if (kind == QLatin1String("bytes")) {
        // Code-page names as an old archive holds them; none of them decodes as UTF-8.
        const QByteArray odd = root + "/sub/\x81" + QByteArray("ber\xff");
        QVERIFY(::mkdir(odd.constData(), 0700) == 0);
        // The file is made with open rather than QFile so that the byte name is used as it is,
        // without any decoding.
        const int fd = ::open(QByteArray(odd + "/f\xe9.txt").constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    } else if (kind == QLatin1String("locked")) {
        QVERIFY(::mkdir(root + "/sub/deep", 0700) == 0);
        QVERIFY(writeFile(QFile::decodeName(root + "/sub/deep/f.txt"), "f"));
        QVERIFY(writeFile(QFile::decodeName(root + "/sub/ro.txt"), "r"));
        // Permissions are set from the bottom up. Once sub is 0500 nothing more could be created
        // in it, and deep at mode 0 cannot even be listed. Removal therefore has to get past a
        // read-only file, an unreadable folder and an unwritable parent.
        QVERIFY(::chmod(root + "/sub/ro.txt", 0400) == 0);
        QVERIFY(::chmod(root + "/sub/deep", 0) == 0);
        QVERIFY(::chmod(root + "/sub", 0500) == 0);
    } else if (kind == QLatin1String("links")) {
        // Creates links to a folder, to a file and to nothing; removal must delete the links
        // themselves and leave the folder and file in outside.
        QVERIFY(::symlink(outside.constData(), root + "/sub/to-folder") == 0);
        QVERIFY(::symlink(QByteArray(outside + "/keep.txt").constData(), root + "/to-file") == 0);
        QVERIFY(::symlink("nowhere", root + "/dangling") == 0);
    } else if (kind == QLatin1String("special")) {
        QVERIFY(::mkfifo(root + "/sub/fifo", 0600) == 0);
        // Binding a UNIX socket to a path leaves a socket entry in the tree, and that entry stays
        // after the descriptor is closed.
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = root + "/sock";
        // sun_path has a fixed size, so a temporary path too long to fit fails the row before the
        // copy.
        QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, socketPath.constData());
        QVERIFY(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(s);
    } else if (kind == QLatin1String("top link")) {
        // A symlink given as the root must be removed as a link only; outside and keep.txt stay,
        // as the closing check shows, and the real root is then removed as in the other rows.
        const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link")));
        QVERIFY(::symlink(outside.constData(), link.constData()) == 0);
        QVERIFY(FolderTree::remove(link));
        QVERIFY(!existsNoFollow(link));
    }

    QVERIFY(FolderTree::remove(root));
    QVERIFY(!existsNoFollow(root));
    // Whatever the links pointed at is untouched.
    QCOMPARE(readFile(QFile::decodeName(outside + "/keep.txt")), QByteArray("keep"));
}

// Builds the chain one level at a time with mkdirat and openat, holding at most two descriptors at
// once, so no full path is ever formed while building.
void TestFileSystem::removeTreeDeeperThanTheLongestPath()
{
    // Built with relative steps: the whole path is more than twice PATH_MAX, in more folders than
    // the usual limit of open files; a name that is not UTF-8 and a locked folder on the way.
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.filePath(QStringLiteral("deep")));
    QVERIFY(::mkdir(root.constData(), 0700) == 0);
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    const QByteArray step = QByteArray(4, 'd') + "\xfe";
    // Each level adds step, which is four d's and one byte that is never valid UTF-8, plus a
    // slash, 6 bytes in all. With PATH_MAX at 4096, 8192 / 6 = 1365, and adding 50 gives 1415
    // levels.
    const int depth = 2 * PATH_MAX / (step.size() + 1) + 50;
    // 1100 keeps the depth above the common soft limit of 1024 open descriptors even if PATH_MAX
    // were smaller.
    QVERIFY(depth > 1100);
    for (int i = 0; i < depth; ++i) {
        QVERIFY(::mkdirat(fd, step.constData(), 0700) == 0);
        const int next = ::openat(fd, step.constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(next >= 0);
        // The current level is made read-only only after its child has been made and opened, so
        // the climb goes on past it halfway down.
        if (i == depth / 2)
            QVERIFY(::fchmod(fd, 0500) == 0);
        ::close(fd);
        // The parent's descriptor is closed before moving down, which keeps at most two open.
        fd = next;
    }
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0600);
    QVERIFY(file >= 0);
    ::close(file);
    ::close(fd);

    QVERIFY(FolderTree::remove(root));
    QVERIFY(!existsNoFollow(root));
}

// Both calls must return false: a folder whose entries cannot be deleted must still exist
// afterwards, and an empty path names nothing to remove.
void TestFileSystem::removeTreeReportsWhatStays()
{
    // A read-only file system keeps its entries, whoever asks; the answer must say so.
    QVERIFY(!FolderTree::remove(QByteArray("/proc/self/fdinfo")));
    QVERIFY(existsNoFollow("/proc/self/fdinfo"));
    QVERIFY(!FolderTree::remove(QByteArray()));
}

// Two folders made with the same prefix in the same parent must get different paths directly
// inside that parent, mode 0700 and the marker file. remove must delete a folder together with its
// contents, and a missing parent must give an invalid folder.
void TestFileSystem::lockedFolderIsPrivateAndUnique()
{
    QTemporaryDir dir;
    LockedFolder a(dir.path(), QStringLiteral("XFWRK"));
    LockedFolder b(dir.path(), QStringLiteral("XFWRK"));
    QVERIFY(a.isValid() && b.isValid());
    QVERIFY(a.path() != b.path());
    QCOMPARE(QFileInfo(a.path()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QVERIFY(QFileInfo(a.path()).fileName().startsWith(QLatin1String("XFWRK")));
    // The prefix has 5 characters, so exactly 6 more follow it in the name.
    QCOMPARE(QFileInfo(a.path()).fileName().size(), 11);
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(a.path()).constData(), &info) == 0);
    // Masking with 07777 compares only the permission bits, not the file type bits.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    // Marked as this process's, so that a cleaner can tell it from a user's folder of a similar name.
    QCOMPARE(readFile(a.path() + QLatin1Char('/') + QLatin1String(LockedFolder::kMarkerName)),
             QByteArray(LockedFolder::kSignature) + "\npid " + QByteArray::number(QCoreApplication::applicationPid()) +
                 '\n');
    // A file placed inside checks that remove takes the folder's contents along with it.
    QVERIFY(writeFile(a.path() + QStringLiteral("/inside"), "x"));
    const QString gone = a.path();
    QVERIFY(a.remove());
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(!LockedFolder(dir.filePath(QStringLiteral("missing")), QStringLiteral("XFWRK")).isValid());
}

// Only the "stale" row expects removal. That folder has the exact name length, a marker with the
// signature naming an ended process, and only pending.zip inside; each other row differs from it
// in one way.
void TestFileSystem::staleFoldersGoOthersStay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("left by a killed run") << "stale" << true;
    QTest::newRow("in use") << "live" << false;
    QTest::newRow("a user's folder of that name") << "unmarked" << false;
    QTest::newRow("a marker that is not ours") << "foreign marker" << false;
    QTest::newRow("a marker that is a link") << "linked marker" << false;
    QTest::newRow("unlocked, its process still runs") << "running" << false;
    QTest::newRow("holding what such a folder cannot") << "extra" << false;
    QTest::newRow("another user's") << "foreign" << false;
    QTest::newRow("a link with such a name") << "link" << false;
    QTest::newRow("a file with such a name") << "file" << false;
    QTest::newRow("a shorter name") << "short" << false;
    QTest::newRow("a longer name") << "long" << false;
}

void TestFileSystem::staleFoldersGoOthersStay()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkdir(outside));
    QVERIFY(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
    // The name has six characters after the prefix, like the one LockedFolder gave "XFWRK" above;
    // the "short" and "long" rows use five and seven.
    QString path = dir.filePath(QStringLiteral(".ferrowick-a1B2c3"));
    const QString marker = path + QLatin1Char('/') + QLatin1String(LockedFolder::kMarkerName);
    // A process that has ended: its id names nobody now.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted());
    // The pid is read between start and waitForFinished; after the child has finished, it serves
    // as the pid recorded in a stale run's marker.
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QByteArray signature = QByteArray(LockedFolder::kSignature) + "\npid ";
    // Keeps the "live" row's folder held through the cleaning; it is removed by its owner at the
    // end.
    std::unique_ptr<LockedFolder> live;
    if (kind == QLatin1String("live")) {
        // The live folder uses the cleaner's prefix, so its name makes it a candidate, and it gets
        // a pending.zip like a stale one; it must survive because it is still held.
        live = std::make_unique<LockedFolder>(dir.path(), QStringLiteral(".ferrowick-"));
        QVERIFY(live->isValid());
        path = live->path();
        QVERIFY(writeFile(path + QStringLiteral("/pending.zip"), "PK half"));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, path));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(path, "not a folder"));
    } else if (kind == QLatin1String("short") || kind == QLatin1String("long")) {
        path = dir.filePath(kind == QLatin1String("short") ? QStringLiteral(".ferrowick-a1B2c")
                                                           : QStringLiteral(".ferrowick-a1B2c3d"));
        // Carries the same marker as a stale folder, so only the name length can make the cleaner
        // skip it.
        QVERIFY(QDir().mkdir(path));
        QVERIFY(writeFile(path + QLatin1Char('/') + QLatin1String(LockedFolder::kMarkerName),
                          signature + QByteArray::number(endedPid) + '\n'));
    } else {
        // What a run killed mid-job leaves: its marker and a half-written ZIP.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(writeFile(path + QStringLiteral("/pending.zip"), "PK half"));
        // Each of these rows changes one thing from the stale setup: no marker and a user's file,
        // a marker with other text, a marker that is a symlink to a file outside, or a marker
        // naming this very process.
        if (kind == QLatin1String("unmarked"))
            QVERIFY(writeFile(path + QStringLiteral("/notes.txt"), "mine"));
        else if (kind == QLatin1String("foreign marker"))
            QVERIFY(writeFile(marker, "somebody else's\npid 1\n"));
        else if (kind == QLatin1String("linked marker"))
            QVERIFY(writeFile(outside + QStringLiteral("/m"), signature + QByteArray::number(endedPid) + '\n') &&
                    QFile::link(outside + QStringLiteral("/m"), marker));
        else if (kind == QLatin1String("running"))
            QVERIFY(writeFile(marker, signature + QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        else
            QVERIFY(writeFile(marker, signature + QByteArray::number(endedPid) + '\n'));
        if (kind == QLatin1String("extra"))
            QVERIFY(writeFile(path + QStringLiteral("/notes.txt"), "mine"));
        // The "foreign" row hands the folder to uid and gid 65534, which needs superuser rights;
        // without them the row is skipped.
        if (kind == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("only the superuser can make a folder of another user");
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
    }
    // For rows without notes.txt both this read and the later one give the unreadable marker, so
    // the comparison below holds for every row.
    const QByteArray before = readFile(path + QStringLiteral("/notes.txt"));

    // The predicate allows pending.zip only, so the notes.txt of the "extra" row counts as
    // something such a folder cannot hold.
    const auto mayHold = [](const QByteArray& name) { return name == "pending.zip"; };
    // removeStale returns how many folders it removed, so the expected count is 1 for the stale
    // row and 0 for the rest.
    QCOMPARE(LockedFolder::removeStale(dir.path(), QStringLiteral(".ferrowick-"), mayHold), removed ? 1 : 0);
    QCOMPARE(existsNoFollow(QFile::encodeName(path)), !removed);
    QCOMPARE(readFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    // What is not ours stays whole; a folder left with something it cannot hold keeps its marker too.
    QCOMPARE(readFile(path + QStringLiteral("/notes.txt")), before);
    // In these rows pending.zip must remain, showing that the cleaner did not empty a folder that
    // it then kept.
    if (kind == QLatin1String("unmarked") || kind == QLatin1String("foreign marker") || kind == QLatin1String("running"))
        QCOMPARE(readFile(path + QStringLiteral("/pending.zip")), QByteArray("PK half"));
    if (kind == QLatin1String("extra"))
        QVERIFY(QFileInfo::exists(marker));
    // The live folder is removed by its owner, and the chowned folder is removed explicitly with
    // FolderTree::remove.
    if (live) {
        QVERIFY(live->remove());
    } else if (kind == QLatin1String("foreign")) {
        QVERIFY(FolderTree::remove(path));
    }
}

// What a claim's name holds: a claim that a killed run left is taken over by the next claim on its name, or
// removed by a cleaner, and goes when its holder lets go; a held claim, and anything that is not a claim of
// ours, stays as it is, and a claim on a name held by something else is unavailable.
void TestFileSystem::staleClaimsGoOthersStay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ours");
    QTest::newRow("left by a killed run") << "stale" << true;
    QTest::newRow("held") << "held" << true;
    QTest::newRow("a user's file of that name") << "file" << false;
    QTest::newRow("an empty file") << "empty" << false;
    QTest::newRow("a folder of that name") << "folder" << false;
    QTest::newRow("a link to a claim") << "link" << false;
}

// Sets up the claim file's name in one of six ways and runs the cleaner. It then makes a fresh
// claim on photos.zip and checks its status and what remains once that claim goes out of scope.
void TestFileSystem::staleClaimsGoOthersStay()
{
    QFETCH(QString, kind);
    QFETCH(bool, ours);
    QTemporaryDir dir;
    const QString name = QStringLiteral("photos.zip");
    // NameClaim::fileName maps the claimed name to the name of its claim file, which sits in the
    // same folder.
    const QString path = dir.filePath(NameClaim::fileName(name));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    std::unique_ptr<NameClaim> held;
    const auto writeFile = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    if (kind == QLatin1String("stale"))
        QVERIFY(writeFile(path, NameClaim::kSignature)); // as a killed run leaves it: ours, unlocked
    else if (kind == QLatin1String("held"))
        held = std::make_unique<NameClaim>(dir.path(), name);
    else if (kind == QLatin1String("file"))
        QVERIFY(writeFile(path, "my notes"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeFile(path, {}));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else {
        // The "link" row points the claim's name at a file holding the signature, so the content
        // alone would look like a claim; the link must still be left alone.
        QVERIFY(writeFile(elsewhere, NameClaim::kSignature));
        QVERIFY(QFile::link(elsewhere, path));
    }
    // A held claim reports Held for as long as its object lives.
    if (held)
        QCOMPARE(held->status(), NameClaim::Status::Held);
    QFileInfo before(path);
    // exists follows links, so isSymLink is checked as well so that the link itself counts.
    QVERIFY(before.exists() || before.isSymLink());

    // A cleaner takes only what a killed run left.
    QCOMPARE(NameClaim::removeStale(dir.path()), kind == QLatin1String("stale") ? 1 : 0);
    // After the cleaning only the stale claim is gone; the held claim and every entry that is not
    // a claim remain.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), kind != QLatin1String("stale"));
    // The stale claim is written back so that the claim step below can test taking one over.
    if (kind == QLatin1String("stale"))
        QVERIFY(writeFile(path, NameClaim::kSignature));

    // A claim on the name: ours is taken over (a held one only once its holder lets go), and goes with its
    // holder; anything else is left as it was.
    held.reset();
    {
        // The claim lives in its own scope, so its destructor has run before the checks that
        // follow.
        const NameClaim claim(dir.path(), name);
        // The stale and the formerly held rows give Held; the file, the empty file, the folder and
        // the link give Unavailable.
        QCOMPARE(claim.status(), ours ? NameClaim::Status::Held : NameClaim::Status::Unavailable);
        QVERIFY(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    }
    // For our rows the claim file goes with the claim; the other rows keep their entry.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !ours);
    // The user's file keeps its bytes, and the link still points at elsewhere, which still exists.
    if (kind == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("my notes"));
    }
    if (kind == QLatin1String("link")) {
        QCOMPARE(QFileInfo(path).symLinkTarget(), elsewhere);
        QVERIFY(QFileInfo::exists(elsewhere));
    }
}

void TestFileSystem::temporaryFolder_data()
{
    // What TEMP, TMPDIR and the system's folder name: "unset", "empty", "ok" (a folder anyone may use),
    // "missing", "file", "read-only" (a folder without write permission), "link" (to an ok folder),
    // "dangling" (a link to nothing), "root" (the root of the file system).
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("chosen"); // TEMP, TMPDIR, system, or empty when none
    // Rows run in priority order: TEMP wins when usable, then TMPDIR, then the system folder. A
    // link to a usable folder counts as usable, and the answer is the link's own path rather than
    // its target.
    QTest::newRow("TEMP") << "ok"
                          << "ok"
                          << "ok"
                          << "TEMP";
    QTest::newRow("TEMP unset") << "unset"
                                << "ok"
                                << "ok"
                                << "TMPDIR";
    QTest::newRow("TEMP empty") << "empty"
                                << "ok"
                                << "ok"
                                << "TMPDIR";
    QTest::newRow("TEMP missing") << "missing"
                                  << "ok"
                                  << "ok"
                                  << "TMPDIR";
    QTest::newRow("TEMP a file") << "file"
                                 << "ok"
                                 << "ok"
                                 << "TMPDIR";
    QTest::newRow("TEMP read-only") << "read-only"
                                    << "ok"
                                    << "ok"
                                    << "TMPDIR";
    QTest::newRow("TEMP a link to a folder") << "link"
                                             << "missing"
                                             << "ok"
                                             << "TEMP";
    QTest::newRow("TEMP a dangling link") << "dangling"
                                          << "ok"
                                          << "ok"
                                          << "TMPDIR";
    QTest::newRow("TEMP the root") << "root"
                                   << "ok"
                                   << "ok"
                                   << "TMPDIR";
    QTest::newRow("TEMP and TMPDIR missing") << "missing"
                                             << "missing"
                                             << "ok"
                                             << "system";
    QTest::newRow("both unset") << "unset"
                                << "unset"
                                << "ok"
                                << "system";
    QTest::newRow("TEMP read-only, TMPDIR a file") << "read-only"
                                                   << "file"
                                                   << "ok"
                                                   << "system";
    QTest::newRow("TMPDIR the root") << "missing"
                                     << "root"
                                     << "ok"
                                     << "system";
    // When none of the three is usable the answer is an empty string, and the root folder is
    // refused even as the last choice.
    QTest::newRow("none usable") << "missing"
                                 << "read-only"
                                 << "missing"
                                 << "";
    QTest::newRow("none usable, root last") << "file"
                                            << "missing"
                                            << "root"
                                            << "";
}

// Makes the row's three places under a fresh folder, points TEMP and TMPDIR at them and sets the
// system folder. It then asks TempFolder::path without privileges, restores the environment, and
// compares the answer with the path of the chosen column.
void TestFileSystem::temporaryFolder()
{
    QFETCH(QString, temp);
    QFETCH(QString, tmpdir);
    QFETCH(QString, system);
    QFETCH(QString, chosen);
    // Open to all, so that a check without root's privileges can look inside.
    QTemporaryDir dir;
    // These flags give the folder mode 0705.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    // This counter produces the names f1, f2 and f3, one for each call of place.
    int made = 0;
    // Returns the path prepared for a kind: a real folder for ok and read-only, a link named path
    // to a folder at path-target for link, and "/" for root. It returns an empty string for empty
    // and unset and, for missing, a path never created, while "!" marks a setup that failed.
    const auto place = [&](const QString& kind) -> QString {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(++made));
        if (kind == QLatin1String("ok") || kind == QLatin1String("read-only") || kind == QLatin1String("link")) {
            const QString folder = kind == QLatin1String("link") ? path + QStringLiteral("-target") : path;
            // Modes are set with chmod after mkdir because the mode given to mkdir is reduced by
            // the umask.
            if (!QDir().mkdir(folder) ||
                ::chmod(QFile::encodeName(folder).constData(), kind == QLatin1String("read-only") ? 0555 : 0777) != 0)
                return QStringLiteral("!");
            if (kind == QLatin1String("link") && !QFile::link(folder, path))
                return QStringLiteral("!");
        } else if (kind == QLatin1String("file")) {
            // The file gets mode 0777, so that only its type, not its permissions, can make it
            // unusable.
            if (!writeFile(path, "x") || ::chmod(QFile::encodeName(path).constData(), 0777) != 0)
                return QStringLiteral("!");
        } else if (kind == QLatin1String("dangling")) {
            if (!QFile::link(dir.filePath(QStringLiteral("nowhere")), path))
                return QStringLiteral("!");
        } else if (kind == QLatin1String("root")) {
            return QStringLiteral("/");
        } else if (kind == QLatin1String("empty") || kind == QLatin1String("unset")) {
            return {};
        }
        return path;
    };
    const QString tempPath = place(temp);
    const QString tmpdirPath = place(tmpdir);
    const QString systemPath = place(system);
    QVERIFY(tempPath != QLatin1String("!") && tmpdirPath != QLatin1String("!") && systemPath != QLatin1String("!"));
    // The saved values let the environment be put back after the call, whatever the row set.
    const QByteArray savedTemp = qgetenv("TEMP");
    const QByteArray savedTmpdir = qgetenv("TMPDIR");
    // Only unset removes the variable; every other kind sets it to the path, so an empty kind sets
    // an empty value.
    const auto set = [](const char* name, const QString& kind, const QString& path) {
        if (kind == QLatin1String("unset"))
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(path));
    };
    set("TEMP", temp, tempPath);
    set("TMPDIR", tmpdir, tmpdirPath);
    // The test system folder replaces the real one only for this call and is cleared right after
    // it.
    TempFolder::setSystemFolderForTests(systemPath);

    // TempFolder::path runs inside the lambda passed to withoutPrivileges, and its answer comes
    // back as the first entry of the list.
    const QStringList found = TestSupport::withoutPrivileges([] { return QStringList{TempFolder::path()}; });
    TempFolder::setSystemFolderForTests({});
    const auto restore = [](const char* name, const QByteArray& saved) {
        // A null saved value is taken to mean the variable was unset before the test.
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    };
    restore("TEMP", savedTemp);
    restore("TMPDIR", savedTmpdir);
    // Maps the chosen column to the path that place made for it; an empty chosen column expects an
    // empty answer.
    const QString expected = chosen == QLatin1String("TEMP")     ? tempPath
                             : chosen == QLatin1String("TMPDIR") ? tmpdirPath
                             : chosen == QLatin1String("system") ? systemPath
                                                                 : QString();
    // value(0) gives an empty string if the list came back empty, so a missing answer fails unless
    // none was expected.
    QCOMPARE(found.value(0), expected);
}

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
