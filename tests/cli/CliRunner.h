#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <functional>

// Runs the real ferrowick-convert for tests.
namespace CliRunner {

struct Result
{
    bool finished = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
};

QString program();

// Sets p up to run the converter with no standard input and, unless temp is empty, its work root in temp.
void prepare(QProcess& p, const QString& temp);

// env: extra "NAME=value" entries on top of this process's environment; an empty workingDirectory keeps
// ours. Waits up to two minutes.
Result run(const QStringList& arguments, const QStringList& env = {}, const QString& workingDirectory = {});

// Arguments byte for byte, for names that are not UTF-8 (passed through bash, which does not decode them).
Result runRaw(const QList<QByteArray>& arguments, const QStringList& env = {});

// A copy of a file under a name given byte for byte, removed again at the end of its scope (Qt's own
// clean-up cannot name it).
class RawNamedCopy
{
public:
    RawNamedCopy(const QString& source, QByteArray rawPath);
    ~RawNamedCopy();
    RawNamedCopy(const RawNamedCopy&) = delete;
    RawNamedCopy& operator=(const RawNamedCopy&) = delete;

    bool isValid() const { return m_valid; }
    const QByteArray& path() const { return m_path; }

private:
    QByteArray m_path;
    bool m_valid = false;
};

// Reads a JSON Lines report with python3's json module: every line must be one JSON object in UTF-8.
// Names ("path", "zip", "sources", "trashed", "not_trashed") come back as the hex of their bytes, as
// os.fsencode() gives them. Empty with error set when python3 fails or a line does not parse.
QList<QJsonObject> readReport(const QByteArray& jsonLines, QString* error);

// Hex of a name's bytes, as readReport gives names.
QString hexName(const QString& path);
QString hexName(const QByteArray& rawPath);

} // namespace CliRunner
