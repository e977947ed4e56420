#include "AddFolder.h"
#include "ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

class TestAddFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wildcards_data();
    void wildcards();
    void listerSkipsFoldersAndOddEntries();
    void listerGrowsPastHundredNames();
    void listerOnEmptyAndMissingFolder();
    void openableFile();

    void pickerResultShape_data();
    void pickerResultShape();
};

void TestAddFolder::wildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    // The folder holds: a.rar B.RAR c.Rar.txt .hidden.rar noext d.r01 e.rar.part x?y.rar
    QTest::newRow("extension, any case") << "*.rar" << QStringList{"a.rar", "B.RAR", ".hidden.rar", "x?y.rar"};
    QTest::newRow("star-dot-star is every file")
        << "*.*" << QStringList{"a.rar", "B.RAR", "c.Rar.txt", ".hidden.rar", "noext", "d.r01", "e.rar.part", "x?y.rar"};
    QTest::newRow("star is every file")
        << "*" << QStringList{"a.rar", "B.RAR", "c.Rar.txt", ".hidden.rar", "noext", "d.r01", "e.rar.part", "x?y.rar"};
    QTest::newRow("question mark is one character") << "?.rar" << QStringList{"a.rar", "B.RAR"};
    QTest::newRow("trailing dot-star matches no dot") << "noext.*" << QStringList{"noext"};
    QTest::newRow("volume pattern") << "*.r0*" << QStringList{"d.r01"};
    QTest::newRow("star in the middle") << "*rar*" << QStringList{"a.rar", "B.RAR", "c.Rar.txt", ".hidden.rar",
                                                                  "e.rar.part", "x?y.rar"};
    QTest::newRow("literal question mark in name") << "x?y.*" << QStringList{"x?y.rar"};
    QTest::newRow("no match") << "*.zip" << QStringList{};
    QTest::newRow("path in pattern stays in the folder") << "../*" << QStringList{};
}

void TestAddFolder::wildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"a.rar", "B.RAR", "c.Rar.txt", ".hidden.rar", "noext", "d.r01", "e.rar.part", "x?y.rar"})
        touch(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.rar")));

    const QStringList names = AddFolder::GetFolderFiles(dir.path(), pattern);
    QCOMPARE(names.size(), expected.size());
    QCOMPARE(asSet(names), asSet(expected));
}

void TestAddFolder::listerSkipsFoldersAndOddEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath("plain.rar"));
    QVERIFY(QFile::link(dir.filePath("plain.rar"), dir.filePath("link.rar")));
    QVERIFY(QFile::link(dir.filePath("missing.rar"), dir.filePath("dangling.rar")));
    QVERIFY(QDir(dir.path()).mkdir("folder.rar"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.rar")).constData(), 0600), 0);
    // A name that is not valid UTF-8 cannot be named again through a decoded path.
    const QByteArray invalid = QFile::encodeName(dir.path()) + "/bad\xff.rar";
    touch(QFile::decodeName(invalid)); // creates "bad\uFFFD.rar", a valid name
    {
        const int fd = ::open(invalid.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    // With a trailing separator as well as without.
    for (const QString& folder : {dir.path(), dir.path() + "/"}) {
        const QStringList names = AddFolder::GetFolderFiles(folder, "*.rar");
        QCOMPARE(asSet(names), asSet({"plain.rar", "link.rar", QString::fromUtf8("bad\xef\xbf\xbd.rar")}));
        QCOMPARE(names.size(), 3); // the invalid name does not come back as its look-alike
    }
}

void TestAddFolder::listerGrowsPastHundredNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSet<QString> expected;
    for (int i = 0; i < 230; ++i) {
        const QString name = QStringLiteral("vol%1.rar").arg(i, 3, 10, QLatin1Char('0'));
        touch(dir.filePath(name));
        expected.insert(name);
    }
    touch(dir.filePath("other.txt"));
    const QStringList names = AddFolder::GetFolderFiles(dir.path(), "*.rar");
    QCOMPARE(names.size(), 230);
    QCOMPARE(asSet(names), expected);
}

void TestAddFolder::listerOnEmptyAndMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(AddFolder::GetFolderFiles(dir.path(), "*.*").isEmpty());
    QVERIFY(AddFolder::GetFolderFiles(dir.filePath("gone"), "*.*").isEmpty());
}

void TestAddFolder::openableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath("f.rar"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(dir.filePath("f.rar"), dir.filePath("link")));

    QVERIFY(AddFolder::IsOpenableFile(dir.filePath("f.rar")));
    QVERIFY(AddFolder::IsOpenableFile(dir.filePath("link")));
    QVERIFY(!AddFolder::IsOpenableFile(dir.filePath("fifo"))); // returns at once, no writer needed
    QVERIFY(!AddFolder::IsOpenableFile(dir.path()));
    QVERIFY(!AddFolder::IsOpenableFile(dir.filePath("missing")));
    QVERIFY(!AddFolder::IsOpenableFile(QString()));
    QVERIFY(!AddFolder::IsOpenableFile("/dev/null"));
    if (::geteuid() != 0) {
        QFile::setPermissions(dir.filePath("f.rar"), QFileDevice::WriteOwner);
        QVERIFY(!AddFolder::IsOpenableFile(dir.filePath("f.rar")));
    }
}

void TestAddFolder::pickerResultShape_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/data/in" << "/data/in";
    QTest::newRow("trailing separator") << "/data/in/" << "/data/in";
    QTest::newRow("root keeps its separator") << "/" << "/";
    QTest::newRow("cancel") << "" << "";
}

void TestAddFolder::pickerResultShape()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    ScriptedPrompts prompts;
    prompts.answerFolder(answer);
    QCOMPARE(AddFolder::PickFolder(prompts, "Please select folder:", "/data/last"), expected);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().text, QStringLiteral("Please select folder:"));
    QCOMPARE(prompts.shown().first().extra, QStringLiteral("/data/last"));
}

QTEST_GUILESS_MAIN(TestAddFolder)
#include "tst_addfolder.moc"
