#include "StringJobList.h"
#include "TestSupport.h"
#include "VolumeSets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace VolumeSets;
using TestSupport::native;

class TestVolumeSets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void membersAndHead_data();
    void membersAndHead();
};

void TestVolumeSets::parse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("naming"); // 0 none, 1 part, 2 old
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("number");

    QTest::newRow("part01") << "/in/Photos.part01.rar" << 1 << "Photos" << qint64(1);
    QTest::newRow("single digit, upper case") << "/in/x.PART7.RAR" << 1 << "x" << qint64(7);
    QTest::newRow("dots in name") << "/in/a.b.part003.rar" << 1 << "a.b" << qint64(3);
    QTest::newRow("department12 is no volume") << "/in/department12.rar" << 0 << "department12" << qint64(-1);
    QTest::newRow("part without digits") << "/in/a.part.rar" << 0 << "a.part" << qint64(-1);
    QTest::newRow("r00") << "/in/archive.r00" << 2 << "archive" << qint64(0);
    QTest::newRow("R1") << "/in/archive.R1" << 2 << "archive" << qint64(1);
    QTest::newRow("rar alone") << "/in/archive.rar" << 0 << "archive" << qint64(-1);
    QTest::newRow("no extension") << "/in/archive" << 0 << "" << qint64(-1);
    QTest::newRow("rev is no volume") << "/in/archive.rev" << 0 << "" << qint64(-1);
}

void TestVolumeSets::parse()
{
    QFETCH(QString, path);
    QFETCH(int, naming);
    QFETCH(QString, name);
    QFETCH(qint64, number);
    const Volume v = parseVolumeName(native(path));
    QCOMPARE(int(v.naming), naming);
    QCOMPARE(v.name, name);
    QCOMPARE(v.number, number);
    QCOMPARE(v.folder, native(QStringLiteral("/in/")));
}

void TestVolumeSets::membersAndHead_data()
{
    QTest::addColumn<QStringList>("onDisk");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<QString>("head"); // file name, empty for none

    const QStringList parts{"P.part01.rar", "P.part02.rar", "P.part03.rar"};
    QTest::newRow("plain archive") << QStringList{"a.rar"} << QStringList{"a.rar"} << 1 << QList<int>{} << "";
    QTest::newRow("parts out of order") << parts << QStringList{"P.part03.rar", "x.rar", "p.PART01.rar"} << 1
                                        << QList<int>{1, 3} << "p.PART01.rar";
    QTest::newRow("head from disk") << parts << QStringList{"P.part02.rar", "P.part03.rar"} << 2 << QList<int>{1, 2}
                                    << "P.part01.rar";
    QTest::newRow("no first volume") << QStringList{"P.part02.rar", "P.part03.rar"}
                                     << QStringList{"P.part02.rar", "P.part03.rar"} << 1 << QList<int>{1, 2} << "";
    QTest::newRow("old naming needs a volume beside it")
        << QStringList{"archive.rar", "archive.r00", "archive2.rar"}
        << QStringList{"archive2.rar", "archive.rar", "archive.r00"} << 2 << QList<int>{2, 3} << "archive.rar";
    QTest::newRow("old naming, head only on disk") << QStringList{"archive.rar", "archive.r00", "archive.r01"}
                                                   << QStringList{"archive.r01"} << 1 << QList<int>{1}
                                                   << "archive.rar";
    QTest::newRow("department12 and demo") << QStringList{"department12.rar", "demo.rar"}
                                           << QStringList{"department12.rar", "demo.rar"} << 1 << QList<int>{} << "";
}

void TestVolumeSets::membersAndHead()
{
    QFETCH(QStringList, onDisk);
    QFETCH(QStringList, jobs);
    QFETCH(int, start);
    QFETCH(QList<int>, members);
    QFETCH(QString, head);

    QTemporaryDir dir;
    for (const QString& name : onDisk) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    StringJobList list;
    for (const QString& name : jobs)
        list.append(dir.filePath(name));
    Finder finder;
    const Plan plan = finder.gather(list, start);
    QCOMPARE(plan.members, members);
    QCOMPARE(plan.head, head.isEmpty() ? QString() : dir.filePath(head));
}

QTEST_GUILESS_MAIN(TestVolumeSets)
#include "tst_volumesets.moc"
