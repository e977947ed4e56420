// The freedesktop.org trash: info files that any reader parses back to the original path, names that
// clash, and files on a file system of their own.
#include "TestSupport.h"
#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QByteArray& path, const QByteArray& bytes)
{
    // O_EXCL makes creation fail if anything already exists at the path.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Succeeds only when every byte was written and close reported no error.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray readFile(const QByteArray& path)
{
    QFile f(QFile::decodeName(path));
    // A file that cannot be opened reads as a fixed marker rather than as empty, so it never
    // matches expected contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool exists(const QByteArray& path)
{
    struct stat info
    {
    };
    // lstat counts a link as present without following it.
    return ::lstat(path.constData(), &info) == 0;
}

int modeOf(const QByteArray& path)
{
    struct stat info
    {
    };
    // Returns the entry's own permission bits, or -1 when it cannot be stat'ed, which no mode
    // check accepts.
    return ::lstat(path.constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QStringList namesIn(const QByteArray& folder)
{
    // Sorting by name gives lists a fixed order for comparison; Hidden and System include dot
    // names and special files.
    return QDir(QFile::decodeName(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Sets XDG_DATA_HOME for one test and puts the old value back.
class DataHome
{
public:
    // m_had is read separately because qgetenv alone does not tell an unset variable from an empty
    // one.
    explicit DataHome(const QString& folder)
        : m_old(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    ~DataHome()
    {
        // Restores the old value, or unsets the variable if it was unset before the test.
        if (m_had)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// What an info file says, read the way a file manager reads it: one key a line.
struct Info
{
    // Each line of the file, with the final newline dropped.
    QList<QByteArray> lines;
    QList<QByteArray> paths; // every Path= value, decoded
    // The value of the last DeletionDate= line, kept undecoded.
    QByteArray date;
};

Info readInfo(const QByteArray& path)
{
    Info info;
    QByteArray text = readFile(path);
    // Dropping the trailing newline keeps split from adding an empty last line, so a test can
    // demand an exact count of lines.
    if (text.endsWith('\n'))
        text.chop(1);
    info.lines = text.split('\n');
    for (const QByteArray& line : std::as_const(info.lines)) {
        // A raw newline in a name would start a line of its own, so a smuggled Path= line would
        // appear here as a second entry.
        if (line.startsWith("Path="))
            info.paths.append(QByteArray::fromPercentEncoding(line.mid(5)));
        if (line.startsWith("DeletionDate="))
            info.date = line.mid(13);
    }
    return info;
}

QByteArray canonical(const QString& folder)
{
    // Resolving links in the temporary folder's path lets expected paths compare byte for byte
    // with what Trash reports and writes.
    return QFile::encodeName(QDir(folder).canonicalPath());
}

} // namespace

class TestTrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void infoFileGivesThePathBack_data();
    void infoFileGivesThePathBack();
    void clashingNamesTakeNumbers();
    void failedMoveLeavesNoInfo();
    void otherFileSystem_data();
    void otherFileSystem();
};

void TestTrash::infoFileGivesThePathBack_data()
{
    // Each row is a name that a line-based info file cannot hold raw: a newline, percent signs, a
    // line that looks like a second Path key, reserved URL characters, or a name of the longest
    // length.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("plain.rar");
    QTest::newRow("newline and percent") << QByteArray("new\nline %41%.rar");
    QTest::newRow("a second Path key") << QByteArray("x\nPath=%2Fetc%2Fpasswd\n");
    QTest::newRow("UTF-8 and reserved characters") << QByteArray("h\xc3\xa9llo w\xe2\x98\x83rld;?#[]=&+.rar");
    // 255 bytes of three-byte characters: the names in the trash are shortened, whole characters only.
    QTest::newRow("longest name") << QByteArray("\xe2\x98\x83").repeated(85);
}

// Trashes one file with the row's name, then checks the moved contents, the three lines of the
// info file, the decoded path and the deletion time.
void TestTrash::infoFileGivesThePathBack()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    const DataHome home(dir.filePath(QStringLiteral("data")));
    const QByteArray folder = canonical(dir.path()) + "/in";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray source = folder + '/' + name;
    QVERIFY(writeFile(source, "contents"));

    // The window is widened by one second on each side because DeletionDate has whole-second
    // precision.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Trash::Result r = Trash::move(QFile::decodeName(source));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(int(r.outcome), int(Trash::Outcome::Moved));
    const QByteArray trash = canonical(dir.path()) + "/data/Trash";
    QCOMPARE(QFile::encodeName(QDir(r.trashFolder).canonicalPath()), trash);
    QVERIFY(!exists(source));
    const QByteArray trashed = QFile::encodeName(r.trashedName);
    QCOMPARE(readFile(trash + "/files/" + trashed), QByteArray("contents"));
    // A round trip through UTF-8 alters any byte sequence that cuts a character in half, so
    // equality means only whole characters were kept.
    QVERIFY(QString::fromUtf8(trashed).toUtf8() == trashed); // never half a character
    // With .trashinfo added, the info name must fit in 255 bytes, so the trashed name has at most
    // 245 bytes, which is at most 81 three-byte characters for the longest row.
    QVERIFY((trashed + ".trashinfo").size() <= 255);
    QCOMPARE(modeOf(trash), 0700);

    const Info info = readInfo(trash + "/info/" + trashed + ".trashinfo");
    // Exactly three lines are expected: the header, Path= and DeletionDate=; an extra line would
    // show an unescaped newline.
    QCOMPARE(info.lines.size(), 3);
    QCOMPARE(info.lines.first(), QByteArray("[Trash Info]"));
    QCOMPARE(info.paths, QList<QByteArray>{source});
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                 .match(QString::fromLatin1(info.date))
                 .hasMatch(),
             info.date.constData());
    const QDateTime deleted = QDateTime::fromString(QString::fromLatin1(info.date), Qt::ISODate);
    QVERIFY2(deleted >= before && deleted <= after, info.date.constData()); // local time, as the reader takes it
}

// Trashes two files named a.rar, then plants an orphan entry in each of files/ and info/, and
// checks that numbering skips a name taken in either folder.
void TestTrash::clashingNamesTakeNumbers()
{
    QTemporaryDir dir;
    const DataHome home(dir.filePath(QStringLiteral("data")));
    const QByteArray root = canonical(dir.path());
    const QByteArray trash = root + "/data/Trash";
    for (const char* folder : {"/one", "/two", "/three"})
        QVERIFY(::mkdir((root + folder).constData(), 0755) == 0);
    QVERIFY(writeFile(root + "/one/a.rar", "first"));
    QVERIFY(writeFile(root + "/two/a.rar", "second"));
    QCOMPARE(int(Trash::move(QFile::decodeName(root + "/one/a.rar")).outcome), int(Trash::Outcome::Moved));
    const Trash::Result second = Trash::move(QFile::decodeName(root + "/two/a.rar"));
    QCOMPARE(int(second.outcome), int(Trash::Outcome::Moved));
    // The second file with a name already in the trash takes the suffix .2.
    QCOMPARE(second.trashedName, QStringLiteral("a.rar.2"));

    // A file in files/ without its info, and an info file without its file, are left as they are.
    QVERIFY(writeFile(trash + "/files/b.rar", "orphan"));
    // These are written only after the first moves, once files/ and info/ exist; writeFile does
    // not create folders.
    QVERIFY(writeFile(trash + "/info/c.rar.trashinfo", "orphan info"));
    QVERIFY(writeFile(root + "/three/b.rar", "b"));
    QVERIFY(writeFile(root + "/three/c.rar", "c"));
    // b.rar is taken in files/ and c.rar.trashinfo in info/, so both moves get .2 even though each
    // clash is on one side only.
    QCOMPARE(Trash::move(QFile::decodeName(root + "/three/b.rar")).trashedName, QStringLiteral("b.rar.2"));
    QCOMPARE(Trash::move(QFile::decodeName(root + "/three/c.rar")).trashedName, QStringLiteral("c.rar.2"));

    // The orphans stay in place and unpaired beside the numbered entries.
    QCOMPARE(namesIn(trash + "/files"), (QStringList{"a.rar", "a.rar.2", "b.rar", "b.rar.2", "c.rar.2"}));
    QCOMPARE(namesIn(trash + "/info"), (QStringList{"a.rar.2.trashinfo", "a.rar.trashinfo", "b.rar.2.trashinfo",
                                                    "c.rar.2.trashinfo", "c.rar.trashinfo"}));
    QCOMPARE(readFile(trash + "/files/a.rar"), QByteArray("first"));
    QCOMPARE(readFile(trash + "/files/a.rar.2"), QByteArray("second"));
    QCOMPARE(readFile(trash + "/files/b.rar"), QByteArray("orphan"));
    QCOMPARE(readFile(trash + "/info/c.rar.trashinfo"), QByteArray("orphan info"));
    QCOMPARE(readInfo(trash + "/info/a.rar.2.trashinfo").paths, QList<QByteArray>{root + "/two/a.rar"});
    // An empty folder shows that both files left it.
    QCOMPARE(namesIn(root + "/three"), QStringList());
}

void TestTrash::failedMoveLeavesNoInfo()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to try the move as a user who may not take the file from its folder");
    QTemporaryDir dir;
    // QTemporaryDir makes its folder 0700, so it is opened here for the unprivileged run to reach
    // the files inside.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QByteArray root = canonical(dir.path());
    const DataHome home(dir.filePath(QStringLiteral("data")));
    QVERIFY(::mkdir((root + "/data").constData(), 0755) == 0);
    QVERIFY(::chown((root + "/data").constData(), 65534, 65534) == 0);
    QVERIFY(::mkdir((root + "/locked").constData(), 0755) == 0); // root's: nobody else may remove from it
    QVERIFY(writeFile(root + "/locked/x.rar", "stays"));

    // Everything the check needs is gathered inside the lambda and returned as strings.
    const QStringList seen = TestSupport::withoutPrivileges([&] {
        const Trash::Result r = Trash::move(QFile::decodeName(root + "/locked/x.rar"));
        return QStringList{QString::number(int(r.outcome)), QString::number(r.errorNumber)} +
               namesIn(root + "/data/Trash/info") + namesIn(root + "/data/Trash/files");
    });
    // Exactly two strings are expected: any name in info/ or files/ would lengthen the list and
    // fail the comparison.
    QCOMPARE(seen, (QStringList{QString::number(int(Trash::Outcome::Failed)), QString::number(EACCES)}));
    QCOMPARE(readFile(root + "/locked/x.rar"), QByteArray("stays"));
}

void TestTrash::otherFileSystem_data()
{
    QTest::addColumn<QString>("sharedTrash"); // what is at $topdir/.Trash
    QTest::addColumn<QString>("expected");    // the trash used, below $topdir
    const QString uid = QString::number(::geteuid());
    // Only a real sticky folder at .Trash gives the shared .Trash/uid; nothing there, a folder
    // without the sticky bit, or a link to a sticky folder fall back to .Trash-uid.
    QTest::newRow("nothing") << QString() << QStringLiteral(".Trash-") + uid;
    QTest::newRow("a sticky folder") << QStringLiteral("sticky") << QStringLiteral(".Trash/") + uid;
    QTest::newRow("a folder without the sticky bit") << QStringLiteral("plain") << QStringLiteral(".Trash-") + uid;
    QTest::newRow("a link to a sticky folder") << QStringLiteral("link") << QStringLiteral(".Trash-") + uid;
}

// Mounts a 1 MiB tmpfs so the source sits on a file system other than the home trash, then checks
// which trash below the mount's top is used.
void TestTrash::otherFileSystem()
{
    QFETCH(QString, sharedTrash);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QByteArray root = canonical(dir.path());
    const DataHome home(dir.filePath(QStringLiteral("data")));
    const QByteArray top = root + "/mnt";
    QVERIFY(::mkdir(top.constData(), 0755) == 0);
    // MS_NOSUID and MS_NODEV stop the mount from honouring set-id bits and device files.
    if (::mount("tmpfs", top.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        QSKIP("mounting a small tmpfs needs root's privileges");
    // MNT_DETACH unmounts lazily, so the guard still detaches the mount if something under it is
    // in use when the test ends.
    const auto unmount = qScopeGuard([&] { ::umount2(top.constData(), MNT_DETACH); });

    if (sharedTrash == QLatin1String("sticky") || sharedTrash == QLatin1String("plain")) {
        QVERIFY(::mkdir((top + "/.Trash").constData(), 0755) == 0);
        // 01777 sets the sticky bit, and 0777 leaves it off.
        QVERIFY(::chmod((top + "/.Trash").constData(), sharedTrash == QLatin1String("sticky") ? 01777 : 0777) == 0);
    } else if (sharedTrash == QLatin1String("link")) {
        QVERIFY(::mkdir((top + "/elsewhere").constData(), 0755) == 0);
        QVERIFY(::chmod((top + "/elsewhere").constData(), 01777) == 0);
        // A relative link, so .Trash resolves to elsewhere inside the mount.
        QVERIFY(::symlink("elsewhere", (top + "/.Trash").constData()) == 0);
    }
    QVERIFY(::mkdir((top + "/sub").constData(), 0755) == 0);
    // The name contains a newline, which the info file must escape.
    const QByteArray source = top + "/sub/x\ny.rar";
    QVERIFY(writeFile(source, "on tmpfs"));

    const Trash::Result r = Trash::move(QFile::decodeName(source));
    QCOMPARE(int(r.outcome), int(Trash::Outcome::Moved));
    const QByteArray trash = top + '/' + QFile::encodeName(expected);
    QCOMPARE(QFile::encodeName(r.trashFolder), trash);
    QCOMPARE(modeOf(trash), 0700);
    QCOMPARE(readFile(trash + "/files/x\ny.rar"), QByteArray("on tmpfs"));
    QCOMPARE(readInfo(trash + "/info/x\ny.rar.trashinfo").paths, QList<QByteArray>{source});
    QVERIFY(!exists(source));
    QVERIFY(!exists(root + "/data/Trash")); // the home trash is on another file system: never a copy there
    // Nothing was put into the sticky folder through the link that points at it.
    if (sharedTrash == QLatin1String("link"))
        QCOMPARE(namesIn(top + "/elsewhere"), QStringList());
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
