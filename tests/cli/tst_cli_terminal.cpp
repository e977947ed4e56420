// ferrowick-convert at a terminal: the password questions of jobs that run at once, and signals that come
// while the converter waits (at the question, or for the other end of a FIFO). Real processes on a
// pseudo-terminal that is their controlling terminal, standard input and standard error.
#include "CliRunner.h"
#include "ConversionRun.h"
#include "RarWriter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The test's side of a pseudo-terminal. The slave stays open here too, so that its settings can be read
// after the converter has ended.
class Terminal
{
public:
    Terminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slavePath = QByteArray(::ptsname(m_master));
        m_slave = ::open(m_slavePath.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool isValid() const { return m_master >= 0 && m_slave >= 0; }

    // The converter gets the terminal as its controlling terminal, standard input and standard error (where
    // its bar goes); standard output stays QProcess's.
    void start(QProcess& p, const QStringList& arguments)
    {
        const QByteArray path = m_slavePath;
        // Runs between fork and exec: system calls only.
        p.setChildProcessModifier([path] {
            ::setsid();
            const int fd = ::open(path.constData(), O_RDWR);
            ::ioctl(fd, TIOCSCTTY, 0);
            ::dup2(fd, STDIN_FILENO);
            ::dup2(fd, STDERR_FILENO);
            if (fd > STDERR_FILENO)
                ::close(fd);
        });
        p.start(CliRunner::program(), arguments);
    }

    // Everything the converter wrote on the terminal so far.
    const QByteArray& screen()
    {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_screen.append(buffer, count);
        return m_screen;
    }

    void type(const QByteArray& keys)
    {
        QCOMPARE(::write(m_master, keys.constData(), size_t(keys.size())), keys.size());
    }

    bool echoes() const
    {
        termios settings{};
        return ::tcgetattr(m_slave, &settings) == 0 && (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_slavePath;
    QByteArray m_screen;
};

// The archive each question on the screen names, in order.
QStringList questions(const QByteArray& screen)
{
    static const QRegularExpression asked(QStringLiteral("Password for (.+?): "));
    QStringList names;
    for (const QRegularExpressionMatch& m : asked.globalMatch(QString::fromUtf8(screen)))
        names.append(m.captured(1));
    return names;
}

// True when the SIGTERM handler of pid is installed (SigCgt in its status).
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

} // namespace

class TestCliTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void questionsOfParallelJobs();
    void stopWhileWaiting_data();
    void stopWhileWaiting();
    void barWeighedByBytes();

private:
    QTemporaryDir m_temp;
    QString m_locked; // an archive whose data needs a password that nobody knows
};

void TestCliTerminal::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    rarfixture::Entry secret;
    secret.name = QStringLiteral("secret.txt");
    secret.data = "closed";
    secret.encrypted = true;
    m_locked = rarfixture::writeRar(m_temp.filePath(QStringLiteral("locked")), {secret}).value(0);
    QVERIFY(!m_locked.isEmpty());
}

void TestCliTerminal::questionsOfParallelJobs()
{
    const QString corpus = TestSupport::corpusDir();
    if (corpus.isEmpty())
        QSKIP("the shared corpus is absent (set FQ_CORPUS_DIR to its folder)");
    // Two archives share a password, the third has its own: one of the first two is asked, the other takes
    // what the answer taught; the third is answered wrong once.
    const QHash<QString, QList<QByteArray>> answers{
        {QStringLiteral("rar5-hpsw.rar"), {"password"}},
        {QStringLiteral("rar3-comment-psw.rar"), {"password"}},
        {QStringLiteral("crypted.rar"), {"not-it-42", "unrar"}},
    };
    QTemporaryDir out;
    QTemporaryDir temp;
    Terminal terminal;
    QVERIFY(terminal.isValid());
    QProcess p;
    CliRunner::prepare(p, temp.path());
    terminal.start(p,
                   {QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), out.path(),
                    corpus + QStringLiteral("/rarfile/rar5-hpsw.rar"), corpus + QStringLiteral("/unrar-rs/crypted.rar"),
                    corpus + QStringLiteral("/rarfile/rar3-comment-psw.rar")});
    QVERIFY(p.waitForStarted());

    // Each question is answered once it shows; a second question before the answer would be two at once.
    QHash<QString, int> answered;
    qsizetype seen = 0;
    const auto answerNext = [&] {
        const QStringList asked = questions(terminal.screen());
        if (asked.size() > seen + 1)
            return true; // caught below
        if (asked.size() == seen + 1) {
            const QString name = asked.last();
            const QList<QByteArray> given = answers.value(name);
            const int turn = answered[name]++;
            if (turn >= given.size())
                return true;
            terminal.type(given.at(turn) + '\n');
            ++seen;
        }
        return p.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answerNext(), 120000);
    QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(30000));
    const QByteArray screen = terminal.screen();
    const QString shown = QString::fromUtf8(screen);

    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(shown)));
    const QStringList asked = questions(screen);
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.count(QStringLiteral("crypted.rar")), 2);
    QCOMPARE(asked.count(QStringLiteral("rar5-hpsw.rar")) + asked.count(QStringLiteral("rar3-comment-psw.rar")), 1);
    // The wrong answer is said, and the archive asked again at once.
    QVERIFY2(shown.contains(QStringLiteral("The password was wrong.\r\nPassword for crypted.rar: ")),
             qPrintable(shown));
    // Every question starts a line of its own (after a line end, or after the bar was cleared) and shares it
    // with nothing, and no answer is ever echoed.
    static const QRegularExpression lineStart(QStringLiteral("(^|\n|\r\x1b\\[K)Password for "));
    QCOMPARE(shown.count(lineStart), 3);
    for (const QString& line : shown.split(QLatin1Char('\n')))
        QVERIFY2(line.count(QLatin1String("Password for")) <= 1, qPrintable(line));
    static const QRegularExpression answeredUnseen(QStringLiteral("Password for [^\r\n]+: \r\n"));
    QCOMPARE(shown.count(answeredUnseen), 3);
    for (const QByteArray& password : {QByteArray("not-it-42"), QByteArray("unrar")})
        QVERIFY2(!screen.contains(password), screen.constData());
    QVERIFY(terminal.echoes());

    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(output.contains(QLatin1String(ConversionRun::kNamesVisible)), qPrintable(output));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{"crypted.zip", "rar3-comment-psw.zip", "rar5-hpsw.zip"}));
}

// A large archive and then a small one: the large one takes the bar to nearly its end, the small one the rest,
// and each shows its name while it goes.
void TestCliTerminal::barWeighedByBytes()
{
    QTemporaryDir src;
    rarfixture::Entry big;
    big.name = QStringLiteral("big.bin");
    big.data = QByteArray(24 * 1024 * 1024, 'x');
    rarfixture::Entry small;
    small.name = QStringLiteral("small.txt");
    small.data = "small";
    const QString bigRar = rarfixture::writeRar(src.filePath(QStringLiteral("big")), {big}).value(0);
    const QString smallRar = rarfixture::writeRar(src.filePath(QStringLiteral("small")), {small}).value(0);
    QVERIFY(!bigRar.isEmpty() && !smallRar.isEmpty());

    QTemporaryDir out;
    QTemporaryDir temp;
    Terminal terminal;
    QVERIFY(terminal.isValid());
    QProcess p;
    CliRunner::prepare(p, temp.path());
    terminal.start(p, {QStringLiteral("-o"), out.path(), bigRar, smallRar});
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    const QString shown = QString::fromUtf8(terminal.screen());

    static const QRegularExpression bar(QStringLiteral("\\] +(\\d+)%  ([^ \r]+)"));
    int lastOfBig = -1;
    int firstOfSmall = -1;
    for (const QRegularExpressionMatch& m : bar.globalMatch(shown)) {
        const int percent = m.captured(1).toInt();
        if (m.captured(2) == QLatin1String("big.rar"))
            lastOfBig = percent;
        else if (m.captured(2) == QLatin1String("small.rar") && firstOfSmall < 0)
            firstOfSmall = percent;
    }
    QVERIFY2(lastOfBig >= 50, qPrintable(shown));
    QVERIFY2(firstOfSmall >= 99, qPrintable(shown));
}

void TestCliTerminal::stopWhileWaiting_data()
{
    QTest::addColumn<QString>("waitsFor");
    QTest::addColumn<int>("jobs");
    QTest::newRow("the password question") << "question" << 1;
    // The signal may land on a worker thread, which a read in the main thread never notices.
    QTest::newRow("the password question, -j 2") << "question" << 2;
    QTest::newRow("a FIFO as --password-file") << "password-file" << 1;
    QTest::newRow("a FIFO as --report") << "report" << 2;
}

void TestCliTerminal::stopWhileWaiting()
{
    QFETCH(QString, waitsFor);
    QFETCH(int, jobs);
    QTemporaryDir out;
    QTemporaryDir temp;
    const QString fifo = out.filePath(QStringLiteral("fifo"));
    QStringList arguments{QStringLiteral("-j"), QString::number(jobs), QStringLiteral("-o"), out.path()};
    if (waitsFor != QLatin1String("question")) {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        arguments += {QStringLiteral("--") + waitsFor, fifo};
    }
    arguments.append(m_locked);
    Terminal terminal;
    QVERIFY(terminal.isValid());
    QProcess p;
    CliRunner::prepare(p, temp.path());
    terminal.start(p, arguments);
    QVERIFY(p.waitForStarted());

    if (waitsFor == QLatin1String("question")) {
        QTRY_VERIFY_WITH_TIMEOUT(
            terminal.screen().contains("Password for locked.rar: ") || p.state() == QProcess::NotRunning, 60000);
        QVERIFY2(!terminal.echoes(), terminal.screen().constData()); // asking, echo off
    } else {
        // The FIFO has no other end: the converter waits there as soon as its handlers are in place.
        QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(p.processId()) || p.state() == QProcess::NotRunning, 30000);
    }
    QVERIFY2(p.state() != QProcess::NotRunning, terminal.screen().constData());
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    // Generous: a stop is due within a second.
    QVERIFY2(p.waitForFinished(10000), "the signal did not end the wait");

    const QString shown = QString::fromUtf8(terminal.screen());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 143, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(shown)));
    QVERIFY2(shown.contains(QStringLiteral("ferrowick-convert: stopped by SIGTERM")), qPrintable(shown));
    QVERIFY(terminal.echoes());
    // Nothing half-made is left beside the FIFO, nor in the work folder.
    const QStringList left =
        QDir(out.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, waitsFor == QLatin1String("question") ? QStringList() : QStringList{QStringLiteral("fifo")});
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
