// Several jobs at once (-j): the same rows, reports and exit status as one at a time, every ZIP from its own
// source, and a stop that ends every running job. Real processes and real signals.
#include "CliRunner.h"
#include "RarWriter.h"
#include "RunFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RunFixtures;

namespace {

QStringList allIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The pids of parent's children that run the archiver.
QList<qint64> archiverChildren(qint64 parent)
{
    QList<qint64> children = TestSupport::childrenOf(parent);
    children.removeIf([](qint64 pid) { return TestSupport::commandLine(pid).isEmpty(); });
    return children;
}

bool archiverRuns(qint64 pid)
{
    return TestSupport::processRuns(pid);
}

QString decodedName(const QJsonObject& job, const char* key)
{
    return QFile::decodeName(QByteArray::fromHex(job.value(QLatin1String(key)).toString().toLatin1()));
}

// Tells whether a program file was started after a mark. Every exec opens the file (inotify's IN_OPEN on
// its inode, which outlives the name); the mark is a change of its mode to the same mode (IN_ATTRIB),
// something no exec does. The converter's removal of the file comes later, or nothing can start anyway.
class ExecWatch
{
public:
    explicit ExecWatch(const QString& program)
    {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, QFile::encodeName(program).constData(),
                                                  IN_OPEN | IN_ATTRIB) >= 0)
            m_file = ::open(QFile::encodeName(program).constData(), O_RDONLY | O_CLOEXEC);
    }
    ~ExecWatch()
    {
        if (m_file >= 0)
            ::close(m_file);
        if (m_inotify >= 0)
            ::close(m_inotify);
    }
    ExecWatch(const ExecWatch&) = delete;
    ExecWatch& operator=(const ExecWatch&) = delete;

    bool isValid() const { return m_file >= 0; }
    bool mark()
    {
        struct stat info
        {
        };
        return ::fstat(m_file, &info) == 0 && ::fchmod(m_file, info.st_mode & 07777) == 0;
    }
    // Reads the events so far: true when the file was opened after the (first) mark.
    bool startedAfterMark()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_inotify, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_ATTRIB)
                    m_marked = true;
                else if ((event->mask & IN_OPEN) && m_marked)
                    m_openedAfter = true;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return m_openedAfter;
    }

private:
    int m_inotify = -1;
    int m_file = -1;
    bool m_marked = false;
    bool m_openedAfter = false;
};

// A folder anyone may read, and one anyone may also write in, for a converter run as another user.
bool openToAll(const QString& folder, bool writable)
{
    return ::chmod(QFile::encodeName(folder).constData(), writable ? 01777 : 0755) == 0;
}

} // namespace

class TestCliJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsOneAtATime_data();
    void sameAsOneAtATime();
    void usageErrors_data();
    void usageErrors();
    void stopEndsEveryJob();
    void underTaskLimit_data();
    void underTaskLimit();
    void thousandJobsStopped();

private:
    QTemporaryDir m_temp;
    QStringList m_sources;                           // in row order
    QHash<QString, QList<rarfixture::Entry>> m_from; // source -> its entries; the set by its every volume
};

void TestCliJobs::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixture checks");
    qputenv("TEMP", m_temp.filePath(QStringLiteral("temp")).toLocal8Bit());
    QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("temp"))));
    // Three archives named alike in three folders, a set, a fake in the middle and one more archive; each
    // with entries of its own, so a ZIP shows which source it came from.
    const auto add = [&](const QString& folder, const QString& base, const QString& tag,
                         const rarfixture::Options& options = {}) {
        QVERIFY(QDir().mkpath(m_temp.filePath(folder)));
        const QList<rarfixture::Entry> entries = sampleEntries(tag);
        const QStringList written =
            rarfixture::writeRar(m_temp.filePath(folder + QLatin1Char('/') + base), entries, options);
        QVERIFY(!written.isEmpty());
        for (const QString& file : written) {
            m_sources.append(file);
            m_from.insert(file, entries);
        }
    };
    add(QStringLiteral("a"), QStringLiteral("same"), QStringLiteral("first"));
    add(QStringLiteral("b"), QStringLiteral("same"), QStringLiteral("second"));
    rarfixture::Options parts;
    parts.volumeSize = 1200;
    add(QStringLiteral("a"), QStringLiteral("set"), QStringLiteral("volumes"), parts);
    QCOMPARE(m_sources.size(), 5);
    const QString fake = m_temp.filePath(QStringLiteral("a/fake.rar"));
    QFile file(fake);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an archive");
    m_sources.append(fake);
    add(QStringLiteral("c"), QStringLiteral("same"), QStringLiteral("third"));
    add(QStringLiteral("c"), QStringLiteral("other"), QStringLiteral("fourth"));
}

void TestCliJobs::sameAsOneAtATime_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("-j 2") << "2";
    QTest::newRow("-j 3") << "3";
    QTest::newRow("more jobs than rows") << "20";
    QTest::newRow("more jobs than any limit allows") << "99999";
}

void TestCliJobs::sameAsOneAtATime()
{
    QFETCH(QString, jobs);
    const auto convert = [&](const QString& count, const QString& out, CliRunner::Result& r) {
        r = CliRunner::run(QStringList{QStringLiteral("-j"), count, QStringLiteral("--report"), QStringLiteral("-"),
                                       QStringLiteral("-o"), out} +
                           m_sources);
        QVERIFY(r.finished);
    };
    QTemporaryDir outOne;
    QTemporaryDir outMany;
    CliRunner::Result one;
    CliRunner::Result many;
    convert(QStringLiteral("1"), outOne.path(), one);
    convert(jobs, outMany.path(), many);

    // Same exit status, the same messages in the same order, the same final list.
    QCOMPARE(one.code, 1);
    QCOMPARE(many.code, one.code);
    QCOMPARE(many.errText().replace(outMany.path(), QStringLiteral("OUT")),
             one.errText().replace(outOne.path(), QStringLiteral("OUT")));
    QVERIFY2(many.errText().contains(QStringLiteral("\nDone.\n")), qPrintable(many.errText()));
    QVERIFY2(many.errText().endsWith(QStringLiteral("\nThe following files were skipped:\n%1 (not an "
                                                    "archive)\n")
                                         .arg(m_sources.at(5))),
             qPrintable(many.errText()));

    // Every row in order; every ZIP holds its own source; no name taken twice, nothing else left.
    QString error;
    const QList<QJsonObject> report = CliRunner::readReport(many.out, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(report.size(), m_sources.size());
    QSet<QString> zips;
    for (int i = 0; i < report.size(); ++i) {
        const QJsonObject& job = report.at(i);
        QCOMPARE(job.value(QLatin1String("row")).toInt(), i + 1);
        QCOMPARE(decodedName(job, "path"), m_sources.at(i));
        if (i == 5) {
            QCOMPARE(job.value(QLatin1String("status")).toString(), QStringLiteral("skipped"));
            QCOMPARE(job.value(QLatin1String("reason")).toString(), QStringLiteral("not an archive"));
            continue;
        }
        QCOMPARE(job.value(QLatin1String("status")).toString(), QStringLiteral("converted"));
        const QString zip = decodedName(job, "zip");
        QCOMPARE(QFileInfo(zip).absolutePath(), outMany.path());
        QCOMPARE(zipContents(zip), expectedContents(m_from.value(m_sources.at(i))));
        zips.insert(zip);
    }
    QCOMPARE(zips.size(), 5); // three singles named alike, one set, one more
    QStringList names = allIn(outMany.path());
    QCOMPARE(names,
             QStringList({QStringLiteral("other.zip"), QStringLiteral("same (2).zip"), QStringLiteral("same (3).zip"),
                          QStringLiteral("same.zip"), QStringLiteral("set.part01.zip")}));
    QCOMPARE(allIn(m_temp.filePath(QStringLiteral("temp"))), QStringList());
}

void TestCliJobs::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-j 0") << QStringList{QStringLiteral("-j"), QStringLiteral("0")};
    QTest::newRow("-j x") << QStringList{QStringLiteral("-j"), QStringLiteral("x")};
    QTest::newRow("--jobs=-2") << QStringList{QStringLiteral("--jobs=-2")};
    QTest::newRow("-j without a number") << QStringList{QStringLiteral("-j")};
}

void TestCliJobs::usageErrors()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir out;
    const CliRunner::Result r =
        CliRunner::run(QStringList{QStringLiteral("-o"), out.path()} + arguments + QStringList{m_sources.first()});
    QVERIFY(r.finished);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.errText().startsWith(QStringLiteral("ferrowick-convert: --jobs needs a number of jobs, 1 or more\n"
                                                   "Usage: ")),
             qPrintable(r.errText()));
    QCOMPARE(r.outText(), QString());
    QCOMPARE(allIn(out.path()), QStringList());
}

void TestCliJobs::stopEndsEveryJob()
{
    // Two archives whose noise keeps both jobs busy long enough to stop them in the middle.
    QTemporaryDir src;
    QStringList bigs;
    for (const char* base : {"big1", "big2"}) {
        rarfixture::Entry large;
        large.name = QStringLiteral("noise.bin");
        large.data = TestSupport::noise(64 << 20, quint32(bigs.size() + 1));
        bigs.append(rarfixture::writeRar(src.filePath(QLatin1String(base)), {large}).value(0));
        QVERIFY(!bigs.last().isEmpty());
    }
    QTemporaryDir out;
    QTemporaryDir temp;
    QProcess p;
    CliRunner::prepare(p, temp.path());
    p.start(CliRunner::program(),
            QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"), out.path()} + bigs);
    QVERIFY(p.waitForStarted());

    QList<qint64> children;
    QByteArray output;
    const auto bothStarted = [&] {
        output += p.readAllStandardOutput();
        children += archiverChildren(p.processId());
        return output.count("Processing: ") == 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(bothStarted() || p.state() == QProcess::NotRunning, 60000);
    QVERIFY2(p.state() != QProcess::NotRunning, "the converter ended before both jobs were under way");
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(60000));

    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 143, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(err)));
    QCOMPARE(err, QStringLiteral("ferrowick-convert: stopped by SIGTERM; 0 of 2 converted.\n"
                                 "Not converted:\n%1 (stopped)\n%2 (stopped)\n")
                      .arg(bigs.at(0), bigs.at(1)));
    QCOMPARE(allIn(out.path()), QStringList());
    QCOMPARE(allIn(temp.path()), QStringList());
    for (qint64 child : std::as_const(children))
        QVERIFY(!archiverRuns(child));
}

void TestCliJobs::underTaskLimit_data()
{
    // Tasks (processes and threads) the user may have: too few for a worker beside the calling thread, and
    // enough for a few; either way far below what -j asks for.
    QTest::addColumn<int>("tasks");
    QTest::newRow("no room for a worker") << 40;
    QTest::newRow("room for a few workers") << 120;
}

void TestCliJobs::underTaskLimit()
{
    QFETCH(int, tasks);
    // Root is not held to RLIMIT_NPROC: the converter runs as nobody.
    if (::geteuid() != 0)
        QSKIP("needs root to run the converter as an unprivileged user of its own");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("setpriv or prlimit (util-linux) is missing");
    QTemporaryDir base;
    QVERIFY(openToAll(base.path(), false));
    const QString src = base.filePath(QStringLiteral("src"));
    const QString out = base.filePath(QStringLiteral("out"));
    const QString temp = base.filePath(QStringLiteral("temp"));
    for (const QString& folder : {src, out, temp})
        QVERIFY(QDir().mkpath(folder) && openToAll(folder, folder != src));
    // A copy the unprivileged user can reach, wherever the build folder lies (a private checkout, say).
    const QString program = base.filePath(QStringLiteral("ferrowick-convert"));
    QVERIFY(QFile::copy(CliRunner::program(), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QStringList sources;
    QHash<QString, QList<rarfixture::Entry>> from;
    for (int i = 1; i <= 6; ++i) {
        const QList<rarfixture::Entry> entries = sampleEntries(QStringLiteral("limit%1").arg(i));
        sources.append(rarfixture::writeRar(src + QStringLiteral("/a%1").arg(i), entries).value(0));
        QVERIFY(!sources.last().isEmpty());
        from.insert(sources.last(), entries);
    }

    QProcess p;
    CliRunner::prepare(p, temp);
    p.start(QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), QStringLiteral("prlimit"), QStringLiteral("--nproc=%1").arg(tasks),
                        QStringLiteral("--"), program, QStringLiteral("-j"), QStringLiteral("1000"),
                        QStringLiteral("-o"), out} +
                sources);
    QVERIFY(p.waitForStarted());
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        QFAIL("the converter did not end");
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(err)));
    // Fewer workers, no thread or child the system refused.
    QVERIFY2(!err.contains(QLatin1String("Thread creation error")), qPrintable(err));
    for (const QString& source : std::as_const(sources)) {
        const QString zip = out + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".zip");
        QCOMPARE(zipContents(zip), expectedContents(from.value(source)));
    }
    QCOMPARE(allIn(out).size(), sources.size());
    QCOMPARE(allIn(temp), QStringList());
}

void TestCliJobs::thousandJobsStopped()
{
    // Enough archives that many jobs run at once when the signal comes; each with noise that takes a moment.
    QTemporaryDir src;
    QStringList sources;
    for (int i = 1; i <= 40; ++i) {
        QList<rarfixture::Entry> entries = sampleEntries(QStringLiteral("many%1").arg(i));
        rarfixture::Entry noise;
        noise.name = QStringLiteral("noise.bin");
        noise.data = TestSupport::noise(1 << 20, quint32(i));
        entries.append(noise);
        sources.append(rarfixture::writeRar(src.filePath(QStringLiteral("m%1").arg(i)), entries).value(0));
        QVERIFY(!sources.last().isEmpty());
    }
    QTemporaryDir out;
    QTemporaryDir temp;
    QProcess p;
    CliRunner::prepare(p, temp.path());
    p.start(CliRunner::program(),
            QStringList{QStringLiteral("-j"), QStringLiteral("1000"), QStringLiteral("-o"), out.path()} + sources);
    QVERIFY(p.waitForStarted());

    // Under way: a good part of the rows started, and the archiver in memory (or in the work folder).
    QByteArray output;
    QList<qint64> children;
    QString archiver;
    const auto busy = [&] {
        output += p.readAllStandardOutput();
        children += archiverChildren(p.processId());
        archiver = TestSupport::archiverInMemoryOf(p.processId());
        const QStringList roots = QDir(temp.path()).entryList({QStringLiteral("XFWRK*")}, QDir::Dirs);
        if (archiver.isEmpty() && !roots.isEmpty())
            archiver = temp.filePath(roots.first() + QStringLiteral("/7zzs"));
        return output.count("Processing: ") >= 10 && children.size() >= 2 && QFileInfo::exists(archiver);
    };
    QTRY_VERIFY_WITH_TIMEOUT(busy() || p.state() == QProcess::NotRunning, 60000);
    QVERIFY2(p.state() != QProcess::NotRunning, "the converter ended before many jobs were under way");
    ExecWatch watch(archiver);
    QVERIFY(watch.isValid());

    QElapsedTimer sinceSignal;
    const QList<qint64> atSignal = archiverChildren(p.processId());
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    sinceSignal.start();
    // A child started while the signal was on its way to the stop flag is no fault; one started later is. The
    // stop has been heard once the signal was taken and the archivers the jobs ran then have been stopped.
    const auto heard = [&] {
        return !TestSupport::signalPending(p.processId(), SIGTERM) &&
               std::none_of(atSignal.cbegin(), atSignal.cend(), archiverRuns);
    };
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning || heard(), 60000);
    QVERIFY(p.state() == QProcess::NotRunning || watch.mark());
    while (p.state() != QProcess::NotRunning && sinceSignal.elapsed() < 60000) {
        children += archiverChildren(p.processId());
        p.waitForFinished(5);
    }
    QCOMPARE(p.state(), QProcess::NotRunning);
    const qint64 stopMs = sinceSignal.elapsed();

    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 143, qPrintable(QStringLiteral("exit %1\n%2").arg(p.exitCode()).arg(err)));
    QVERIFY2(err.startsWith(QStringLiteral("ferrowick-convert: stopped by SIGTERM; ")), qPrintable(err));
    QVERIFY2(stopMs < 8000, qPrintable(QStringLiteral("the stop took %1 ms").arg(stopMs)));
    QVERIFY2(!watch.startedAfterMark(), "an archiver was started after the stop");
    for (qint64 child : std::as_const(children))
        QVERIFY(!archiverRuns(child));
    // What was converted before the signal is said so; no pending ZIP, no work folder.
    for (const QString& name : allIn(out.path())) {
        QVERIFY2(name.endsWith(QLatin1String(".zip")), qPrintable(name));
        QVERIFY2(err.contains(QStringLiteral(" -> %1/%2\n").arg(out.path(), name)), qPrintable(err));
    }
    QCOMPARE(allIn(temp.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestCliJobs)
#include "tst_cli_jobs.moc"
