#pragma once

#include <QString>

#include <functional>

class Prompts;

namespace ErrorReport {

inline constexpr auto kMainPrefix = "in Kestrum2021/08/31.";
inline constexpr auto kFolderWalkPrefix = "in Tarnwell2021/08/31.";

// description CR LF prefix module.procedure " at line " n CR CR "Please email screenshot ..."
QString text(const QString& description, const QString& prefix, const QString& location, int line);

} // namespace ErrorReport

// A trapping procedure: it runs numbered lines, reports an error of any line (its own or one raised by a
// helper it called) with the caller's line number, and goes on with the next line.
class Procedure
{
public:
    // location is "Module.Procedure", for example "Form1.PushButton2_Click".
    Procedure(Prompts& prompts, QString location, QString prefix = QString::fromLatin1(ErrorReport::kMainPrefix));

    // Runs one numbered line; false when it raised (after the report).
    bool line(int number, const std::function<void()>& body);

    // A numbered test. A test that raises counts as passed, so the statements it guards still run.
    bool test(int number, const std::function<bool()>& condition);

    int lastLine() const { return m_lastLine; }
    // The description of the last error reported.
    const QString& lastError() const { return m_lastError; }
    // errno behind the last error reported, when a system call failed; else 0.
    int lastSystemError() const { return m_lastSystemError; }

private:
    void report(const QString& description, int systemError = 0);

    Prompts& m_prompts;
    QString m_location;
    QString m_prefix;
    int m_lastLine = 0;
    QString m_lastError;
    int m_lastSystemError = 0;
};
