// The --password-file reader: which passwords a file gives, in its order, and the words for one it cannot read.
#include "PasswordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPasswordFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void unreadable_data();
    void unreadable();
};

void TestPasswordFile::lines_data()
{
    // Each row is written to a file byte for byte and read back. A leading byte order mark is
    // dropped, LF and CRLF end lines, and empty lines give no password. A final line without an
    // end still counts, and every other byte, spaces and lone CR included, stays in the password.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("passwords");

    QTest::newRow("byte order mark before the first line") << QByteArray("\xEF\xBB\xBFunrar\n") << QStringList{"unrar"};
    QTest::newRow("CRLF, empty lines between")
        << QByteArray("\r\n\nnope\r\n\r\nunrar\r\n") << QStringList{"nope", "unrar"};
    QTest::newRow("last line without a line end") << QByteArray("nope\nunrar") << QStringList{"nope", "unrar"};
    QTest::newRow("spaces belong to the password") << QByteArray(" unrar\nunrar \n") << QStringList{" unrar", "unrar "};
    QTest::newRow("a lone CR is no line end") << QByteArray("nope\runrar\n") << QStringList{"nope\runrar"};
    QTest::newRow("UTF-8") << QByteArray("p\xC3\xA4ss\n") << QStringList{QStringLiteral("p\u00E4ss")};
    // An empty file gives an empty list and no error.
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestPasswordFile::lines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, passwords);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("passwords")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const PasswordFile::Read read = PasswordFile::read(file.fileName());
    // A readable file reports an empty error and is not stopped, whatever it holds.
    QCOMPARE(read.error, QString());
    QVERIFY(!read.stopped);
    QCOMPARE(read.passwords, passwords);
}

void TestPasswordFile::unreadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    // {dir} stands for the temporary folder, whose path is known only when the row runs;
    // unreadable puts it in before comparing.
    QTest::newRow("a folder") << "sub"
                              << "--password-file names a folder, not a file: {dir}/sub";
    QTest::newRow("missing") << "gone"
                             << "cannot read the password file {dir}/gone: No such file or directory";
}

void TestPasswordFile::unreadable()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // sub is made in every run so the folder row finds it, while gone is never created.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));

    const PasswordFile::Read read = PasswordFile::read(dir.filePath(name));
    QCOMPARE(read.error, error.replace(QStringLiteral("{dir}"), dir.path()));
    // An unreadable file gives no passwords and still does not set stopped.
    QCOMPARE(read.passwords, QStringList());
    QVERIFY(!read.stopped);
}

QTEST_GUILESS_MAIN(TestPasswordFile)
#include "tst_passwordfile.moc"
