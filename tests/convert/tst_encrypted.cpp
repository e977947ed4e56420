/*
 * Tests how converting encrypted archives from a shared corpus to ZIP asks for, uses and protects
 * passwords. In-process tests call Convert::Rar2Zip through a shell wrapper that logs every
 * argument list the archiver receives, while ScriptedPrompts supplies the typed answers. They then
 * check which prompts were shown, that no password reached a command line, that the work root is
 * left empty, and that each ZIP opens with its passwords but not without. The other tests start
 * the ferrowick-convert console program with a password file and check its output, exit code and
 * the ZIPs it writes. initTestCase builds the wrapper once, and init clears shared state before
 * every test.
 */
#include "ConversionRun.h"
#include "Convert.h"
#include "ConvertTestSupport.h"
#include "Lifetime.h"
#include "Passwords.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Encrypted archives of the shared corpus, with the answers a user would type.
class TestEncrypted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void answers_data();
    void answers();
    void forTheRemainingArchives();
    void passwordFileOnTheConsole();
    void namesNote_data();
    void namesNote();
    void passwordTooLongForTheZip_data();
    void passwordTooLongForTheZip();

private:
    Convert::Result convert(const QString& set, Passwords& passwords, bool keepEncryption = true);
    QStringList loggedArguments() const;

    QString m_corpus;
    // Holds the wrapper script and its args.log; m_root is the conversion work root and m_out
    // receives the ZIPs, both shared by every test.
    QTemporaryDir m_tools;
    QTemporaryDir m_root;
    QTemporaryDir m_out;
    QString m_wrapper;
    ScriptedPrompts m_prompts;
};

namespace {

// Parallel lists: index i of names and of wrongFlags describe the same password prompt.
struct Shown
{
    QStringList names;
    QStringList wrongFlags;
};

// Keeps only Password prompts, in the order shown; text is the name asked about and extra is "" on
// a first ask or "wrong" after a rejected answer, as the data rows expect.
Shown passwordPrompts(const ScriptedPrompts& prompts)
{
    Shown shown;
    for (const auto& s : prompts.shown()) {
        if (s.kind == ScriptedPrompts::Kind::Password) {
            shown.names.append(s.text);
            shown.wrongFlags.append(s.extra);
        }
    }
    return shown;
}

// Closing stdin after writing the input lets a tool reading a password see end of input instead of
// waiting. A timeout after 60 seconds or a crash yields -1, so neither can pass as exit code 0.
int runTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

void TestEncrypted::initTestCase()
{
    // Without the corpus every test in this class is skipped.
    m_corpus = TestSupport::corpusDir();
    if (m_corpus.isEmpty())
        QSKIP("the shared corpus is absent (set FQ_CORPUS_DIR to its folder)");
    QVERIFY(!TestSupport::archiver().isEmpty());
    // Every argument list the archiver gets is written down, so a test can look for a password in it.
    m_wrapper = m_tools.filePath(QStringLiteral("7zz"));
    QFile script(m_wrapper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script appends each argument on its own line to args.log, then execs the real archiver
    // with the same arguments, so the conversion still gets the real tool's output and exit
    // status.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(m_tools.filePath("args.log")) +
                 "'\nexec '" + QFile::encodeName(TestSupport::archiver()) + "' \"$@\"\n");
    script.close();
    // The conversion runs this script as its archiver, so it must be executable.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestEncrypted::init()
{
    // Lifetime and the prompts keep state between conversions; resetting them keeps one test's
    // answers and history out of the next.
    Lifetime::resetForTests();
    m_prompts.reset();
    // Removing the log means loggedArguments sees only the current test's calls.
    QFile::remove(m_tools.filePath(QStringLiteral("args.log")));
    // Hidden files are cleared too, because later checks expect the output folder to hold exactly
    // this test's ZIPs.
    for (const QString& name : QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(m_out.filePath(name));
}

// set is a path relative to the corpus. The Staging runs the logging wrapper and shares the
// caller's Passwords, so answers given in one call stay known in the next; encryption is kept
// unless asked otherwise.
Convert::Result TestEncrypted::convert(const QString& set, Passwords& passwords, bool keepEncryption)
{
    Convert::Staging staging;
    staging.archiver = m_wrapper;
    staging.workRoot = m_root.path();
    staging.passwords = &passwords;
    staging.keepEncryption = keepEncryption;
    return Convert::Rar2Zip(m_corpus + QLatin1Char('/') + set, m_out.path(), staging, m_prompts);
}

QStringList TestEncrypted::loggedArguments() const
{
    QFile log(m_tools.filePath(QStringLiteral("args.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Each line is one logged argument; empty lines are dropped.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestEncrypted::answers_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("reason"); // empty: converted
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("wrongFlags");
    QTest::addColumn<QStringList>("opens"); // "password|entry" opens that entry of the ZIP; no entry: all
    QTest::addColumn<bool>("namesEncrypted");

    QTest::newRow("RAR5 names, right at once")
        << "rarfile/rar5-hpsw.rar" << QStringList{"password"} << "" << QStringList{"rar5-hpsw.rar"}
        << QStringList{""} << QStringList{"password"} << true;
    QTest::newRow("RAR3 data, wrong then right")
        << "rarfile/rar3-comment-psw.rar" << QStringList{"nope", "password"} << ""
        << QStringList{"rar3-comment-psw.rar", "rar3-comment-psw.rar"} << QStringList{"", "wrong"}
        << QStringList{"password"} << false;
    // Three wrong answers end the archive with "wrong password" and no fourth prompt; each repeat
    // is flagged "wrong".
    QTest::newRow("RAR4 names, three wrong")
        << "sharpcompress/Rar.encrypted_filesAndHeader.rar" << QStringList{"a", "b", "c"} << "wrong password"
        << QStringList{"Rar.encrypted_filesAndHeader.rar", "Rar.encrypted_filesAndHeader.rar",
                       "Rar.encrypted_filesAndHeader.rar"}
        << QStringList{"", "wrong", "wrong"} << QStringList{} << false;
    // An answer of "-" declines; the archive is then reported as needing a password.
    QTest::newRow("skipped") << "unrar-rs/crypted.rar" << QStringList{"-"} << "needs a password"
                             << QStringList{"crypted.rar"} << QStringList{""} << QStringList{} << false;
    // Entries under different passwords: the second prompt names the entry it is for, "(d.txt)",
    // and each password is checked against its own entry of the ZIP.
    QTest::newRow("RAR5, two passwords") << "libarchive/test_read_format_rar5_encrypted.rar"
                                         << QStringList{"password", "password2"} << ""
                                         << QStringList{"test_read_format_rar5_encrypted.rar",
                                                        "test_read_format_rar5_encrypted.rar (d.txt)"}
                                         << QStringList{"", ""} << QStringList{"password|b.txt", "password2|d.txt"} << false;
    // Declining the second password fails the whole archive and writes nothing, though the first
    // password was right.
    QTest::newRow("RAR4, two passwords, the second unknown")
        << "libarchive/test_read_format_rar4_encrypted.rar" << QStringList{"password", "-"} << "needs a password"
        << QStringList{"test_read_format_rar4_encrypted.rar", "test_read_format_rar4_encrypted.rar (d.txt)"}
        << QStringList{"", ""} << QStringList{} << false;
    QTest::newRow("RAR4 volume set, names encrypted")
        << "sharpcompress/Rar.EncryptedParts.part01.rar" << QStringList{"test"} << ""
        << QStringList{"Rar.EncryptedParts.part01.rar"} << QStringList{""} << QStringList{"test"} << true;
    QTest::newRow("RAR5 volume set, data encrypted")
        << "php-rar/rar5_multi.part1.rar" << QStringList{"passw0rd"} << "" << QStringList{"rar5_multi.part1.rar"}
        << QStringList{""} << QStringList{"passw0rd"} << false;
}

void TestEncrypted::answers()
{
    QFETCH(QString, set);
    QFETCH(QStringList, answers);
    QFETCH(QString, reason);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, wrongFlags);
    QFETCH(QStringList, opens);
    QFETCH(bool, namesEncrypted);

    // Answers are queued before Passwords is built on the prompts, so the first ask already finds
    // them.
    m_prompts.answerPasswords(answers);
    Passwords known(m_prompts);
    const Convert::Result r = convert(set, known);
    QCOMPARE(r.reason, reason);
    // Converted exactly when no reason is given.
    QCOMPARE(r.end == JobEnd::Converted, reason.isEmpty());
    QCOMPARE(passwordPrompts(m_prompts).names, asked);
    QCOMPARE(passwordPrompts(m_prompts).wrongFlags, wrongFlags);
    // Together with the prompt list, proves the converter asked once per answer, no more and no
    // fewer.
    QVERIFY(m_prompts.allAnswersUsed());
    QCOMPARE(m_prompts.errorReports(), QStringList());
    // Name encryption is only reported for an archive that was actually converted.
    QCOMPARE(r.namesWereEncrypted, namesEncrypted && r.end == JobEnd::Converted);

    // No password in any argument list, and nothing left behind.
    const QStringList args = loggedArguments();
    QVERIFY(!args.isEmpty());
    for (const QString& answer : answers)
        QVERIFY2(!args.contains(answer) && !args.contains(QStringLiteral("-p") + answer), qPrintable(answer));
    // Whatever the outcome, the work root must be empty afterwards.
    QCOMPARE(ConvertTest::entriesBelow(m_root.path()), QStringList());
    if (r.end != JobEnd::Converted) {
        QCOMPARE(ConvertTest::entriesBelow(m_out.path()), QStringList());
        return;
    }
    QCOMPARE(ConvertTest::entriesBelow(m_out.path()), QStringList{QFileInfo(r.zipPath).fileName()});
    // The ZIP opens with the passwords and keeps them: not without.
    for (const QString& open : opens) {
        // For "password|b.txt" this gives password "password" and entry "b.txt"; for "password"
        // the entry is empty and the whole ZIP is tested.
        const QString password = open.section(QLatin1Char('|'), 0, 0);
        const QString entry = open.section(QLatin1Char('|'), 1);
        QStringList args{QStringLiteral("t"), r.zipPath};
        if (!entry.isEmpty())
            args.append(entry);
        // The password is fed on stdin, ended by a newline, for the archiver's prompt to read;
        // exit 0 means the test of the ZIP passed.
        QCOMPARE(runTool(TestSupport::archiver(), args, password.toUtf8() + '\n'), 0);
        const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
        // When bsdtar is installed, a second reader must also extract the whole ZIP with the same
        // password.
        if (!bsdtar.isEmpty() && entry.isEmpty()) {
            QTemporaryDir x;
            QCOMPARE(runTool(bsdtar, {QStringLiteral("-x"), QStringLiteral("--passphrase"), password,
                                      QStringLiteral("-f"), r.zipPath, QStringLiteral("-C"), x.path()}),
                     0);
        }
    }
    // "-p" with an empty password must fail, which shows the ZIP stayed encrypted.
    QVERIFY(runTool(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-p"), r.zipPath}) != 0);
}

void TestEncrypted::forTheRemainingArchives()
{
    // The first archive asks; "for the remaining" then opens the next silently, and one that needs another
    // password asks again rather than being skipped as a wrong password.
    m_prompts.answerPasswords({QStringLiteral("password+"), QStringLiteral("-")});
    Passwords known(m_prompts);
    QCOMPARE(convert(QStringLiteral("rarfile/rar5-hpsw.rar"), known).end, JobEnd::Converted);
    QCOMPARE(convert(QStringLiteral("rarfile/rar3-comment-psw.rar"), known).end, JobEnd::Converted);
    QVERIFY(convert(QStringLiteral("unrar-rs/crypted.rar"), known).end != JobEnd::Converted);
    QCOMPARE(passwordPrompts(m_prompts).names, (QStringList{"rar5-hpsw.rar", "crypted.rar"}));
    QCOMPARE(ConvertTest::entriesBelow(m_out.path()), (QStringList{"rar3-comment-psw.zip", "rar5-hpsw.zip"}));
}

void TestEncrypted::passwordFileOnTheConsole()
{
    // The console program is expected next to this test's executable.
    const QString converter = QCoreApplication::applicationDirPath() + QStringLiteral("/ferrowick-convert");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("passwords")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The CRLF ending on "unrar" must be stripped: crypted.zip is later opened with "unrar" alone.
    file.write("nope\nunrar\r\npassword\n");
    file.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), m_root.path());
    p.setProcessEnvironment(env);
    // With stdin on the null device there is no terminal, so only the password file can supply
    // passwords.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(converter, {QStringLiteral("--password-file"), file.fileName(), QStringLiteral("-o"), m_out.path(),
                        m_corpus + QStringLiteral("/unrar-rs/crypted.rar"),
                        m_corpus + QStringLiteral("/rarfile/rar5-hpsw.rar"),
                        m_corpus + QStringLiteral("/sharpcompress/Rar5.encrypted_filesOnly.rar")});
    QVERIFY(p.waitForFinished(120000));
    const QByteArray out = p.readAllStandardOutput();
    // Exit code 1 because one of the three archives was skipped, while the other two were
    // converted.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(out.contains("Rar5.encrypted_filesOnly.rar (wrong password)"), out.constData());
    // rar5-hpsw.rar has encrypted names, which a ZIP keeping encryption cannot hide, so the
    // console must say so.
    QVERIFY2(out.contains("cannot hide file names"), out.constData());
    QCOMPARE(ConvertTest::entriesBelow(m_out.path()), (QStringList{"crypted.zip", "rar5-hpsw.zip"}));
    QCOMPARE(runTool(TestSupport::archiver(), {QStringLiteral("t"), m_out.filePath(QStringLiteral("crypted.zip"))},
                     "unrar\n"),
             0);

    // Without a file and a terminal nothing is asked: as before, the archive needs a password.
    p.start(converter, {QStringLiteral("-o"), m_out.path(), m_corpus + QStringLiteral("/rarfile/rar3-comment-psw.rar")});
    // The same process object is reused, with the same environment and null stdin, but without
    // --password-file.
    QVERIFY(p.waitForFinished(120000));
    QVERIFY(p.readAllStandardOutput().contains("rar3-comment-psw.rar (needs a password)"));
}

void TestEncrypted::namesNote_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("note");

    // Both the single-job and the two-job runs must print the same note; only --decrypt changes
    // it.
    const QString kept = QLatin1String(ConversionRun::kNamesVisible);
    QTest::newRow("one job at a time") << QStringList{"-j", "1"} << kept;
    QTest::newRow("two at once") << QStringList{"-j", "2"} << kept;
    QTest::newRow("--decrypt") << QStringList{"-j", "2", "--decrypt"}
                               << QString::fromLatin1(ConversionRun::kNamesDecrypted);
}

void TestEncrypted::namesNote()
{
    QFETCH(QStringList, options);
    QFETCH(QString, note);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("passwords")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("password\n");
    file.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), m_root.path());
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    // Names encrypted, then data only: the note is said once, at the end.
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ferrowick-convert"),
            options + QStringList{QStringLiteral("--password-file"), file.fileName(), QStringLiteral("-o"),
                                  m_out.path(), m_corpus + QStringLiteral("/rarfile/rar5-hpsw.rar"),
                                  m_corpus + QStringLiteral("/rarfile/rar3-comment-psw.rar")});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);
    // The RAR 3 archive's comment is compressed: said before the note.
    const QString notKept = QStringLiteral("The ZIPs of these archives could not keep everything:\n") + m_corpus +
                            QStringLiteral("/rarfile/rar3-comment-psw.rar: comment not kept\n");
    // endsWith fixes the order of the tail: summary counts, output folder, the list of what was
    // not kept, then the names note as the very last line.
    QVERIFY2(out.endsWith(QStringLiteral("Done.\n2 converted, 0 already converted, 0 skipped.\nZIPs in: ") +
                          m_out.path() + QLatin1Char('\n') + notKept + note + QLatin1Char('\n')),
             qPrintable(out));
    // Both archives convert with the one password from the file.
    QCOMPARE(ConvertTest::entriesBelow(m_out.path()), (QStringList{"rar3-comment-psw.zip", "rar5-hpsw.zip"}));
}

void TestEncrypted::passwordTooLongForTheZip_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("converted");
    // With encryption kept the archive is skipped; with --decrypt it converts.
    QTest::newRow("kept encryption") << QStringList() << false;
    QTest::newRow("--decrypt") << QStringList{QStringLiteral("--decrypt")} << true;
}

// 7-Zip opens no ZIP entry encrypted under more than 99 bytes: the console says so before anything is
// written, and how to convert the archive all the same.
void TestEncrypted::passwordTooLongForTheZip()
{
    QFETCH(QStringList, options);
    QFETCH(bool, converted);
    QTemporaryDir dir;
    // 100 bytes, one more than the 99-byte limit given in the expected message.
    const QByteArray password(100, 'p');
    QFile file(dir.filePath(QStringLiteral("passwords")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(password + '\n');
    file.close();
    QFile data(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("alpha\n");
    data.close();
    const QString source = dir.filePath(QStringLiteral("locked.7z"));
    // The source is built with the real archiver, not the wrapper, so this password is not logged;
    // "--" ends the options before the paths.
    QCOMPARE(runTool(TestSupport::archiver(), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                                               QStringLiteral("-p") + QString::fromLatin1(password),
                                               QStringLiteral("--"), source, data.fileName()}),
             0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), m_root.path());
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ferrowick-convert"),
            options + QStringList{QStringLiteral("--password-file"), file.fileName(), QStringLiteral("-o"),
                                  m_out.path(), source});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (converted) {
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(ConvertTest::entriesBelow(m_out.path()), QStringList{QStringLiteral("locked.zip")});
        // Without encryption: read without a password.
        QCOMPARE(runTool(TestSupport::archiver(), {QStringLiteral("t"), QStringLiteral("-p"),
                                                   m_out.filePath(QStringLiteral("locked.zip"))}),
                 0);
        return;
    }
    // Exit code 1 because the only archive was skipped.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(out.contains(QStringLiteral("The following files were skipped:\n") + source +
                          QStringLiteral(" (password too long for an encrypted ZIP)\nA ZIP's password can be 99 bytes "
                                         "at most; --decrypt writes those ZIPs without encryption.\n")),
             qPrintable(out));
    // Nothing is written when the password is too long and encryption is kept.
    QCOMPARE(ConvertTest::entriesBelow(m_out.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestEncrypted)
#include "tst_encrypted.moc"
