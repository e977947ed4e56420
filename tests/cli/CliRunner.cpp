/*
 * Starts the converter as a child process for tests and returns its exit code and both output
 * streams. run passes arguments as QStrings. runRaw writes byte arguments to a NUL-separated list
 * that bash turns back into an argument vector. Both end in finish, which waits, kills on timeout
 * and reads the output. RawNamedCopy makes a file under a byte-exact name with POSIX calls and
 * unlinks it when destroyed. readReport pipes a JSON Lines report through python3 so that name
 * fields come back as the hex of their bytes, the form hexName produces for comparison.
 */
#include "CliRunner.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

namespace CliRunner {

namespace {

// Two minutes, shared by converter runs and by the python3 report reader.
constexpr int kWaitMs = 120000;

// After a timeout the child is killed and reaped, so finished stays false; a crash or kill gives
// code -1 rather than an exitCode with no meaning.
Result finish(QProcess& p)
{
    Result r;
    r.finished = p.waitForFinished(kWaitMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Each entry splits at its first '=': "A=b=c" sets A to "b=c", an entry without '=' sets that name
// to an empty value, and a later entry for the same name wins.
void setEnvironment(QProcess& p, const QStringList& env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(environment);
}

// Prints each object again with sorted keys and its name fields as lowercase hex of their
// os.fsencode bytes; split leaves an empty piece after the final line feed, which [:-1] drops.
const char* const kReadReport = R"(
import json, os, sys
def raw(value):
    if isinstance(value, str):
        return os.fsencode(value).hex()
    if isinstance(value, list):
        return [raw(v) for v in value]
    return value
data = sys.stdin.buffer.read()
if data and not data.endswith(b"\n"):
    sys.exit("the last line does not end with a line feed")
for line in data.split(b"\n")[:-1]:
    job = json.loads(line.decode("utf-8"))
    for key in ("path", "zip", "sources", "trashed", "not_trashed"):
        if key in job:
            job[key] = raw(job[key])
    print(json.dumps(job, sort_keys=True))
)";

} // namespace

QString program()
{
    return TestSupport::helperProgram(QStringLiteral("ferrowick-convert"));
}

void prepare(QProcess& p, const QString& temp)
{
    if (!temp.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TEMP"), temp);
        p.setProcessEnvironment(env);
    }
    p.setStandardInputFile(QProcess::nullDevice());
}

Result run(const QStringList& arguments, const QStringList& env, const QString& workingDirectory)
{
    QProcess p;
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.setStandardInputFile(QProcess::nullDevice());
    setEnvironment(p, env);
    p.start(program(), arguments);
    return finish(p);
}

Result runRaw(const QList<QByteArray>& arguments, const QStringList& env)
{
    QTemporaryFile list;
    if (!list.open())
        return {};
    for (const QByteArray& argument : arguments)
        list.write(argument + '\0');
    list.flush();
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    setEnvironment(p, env);
    // $0 is the program and $1 the list file; mapfile -d '' splits the list at each NUL into array
    // a, and exec replaces bash, so the exit code is the converter's own.
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral(R"(mapfile -d '' -t a < "$1"; exec "$0" "${a[@]}")"), program(),
             list.fileName()});
    return finish(p);
}

RawNamedCopy::RawNamedCopy(const QString& source, QByteArray rawPath) : m_path(std::move(rawPath))
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = in.readAll();
    const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    // A short write or a failed close leaves the copy invalid.
    m_valid = ::close(fd) == 0 && written;
}

RawNamedCopy::~RawNamedCopy()
{
    ::unlink(m_path.constData());
}

QList<QJsonObject> readReport(const QByteArray& jsonLines, QString* error)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kReadReport)});
    p.write(jsonLines);
    p.closeWriteChannel();
    // error is dereferenced here, so callers must pass a non-null pointer.
    if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("python3 could not read the report: ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QList<QJsonObject> jobs;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            jobs.append(QJsonDocument::fromJson(line).object());
    }
    return jobs;
}

QString hexName(const QString& path)
{
    return hexName(QFile::encodeName(path));
}

// Lowercase hex, as python's bytes.hex() gives it: "a" becomes "61".
QString hexName(const QByteArray& rawPath)
{
    return QString::fromLatin1(rawPath.toHex());
}

} // namespace CliRunner
