#pragma once

#include "Failure.h"
#include "Prompts.h"

#include <QString>

#include <functional>
#include <optional>

namespace ErrorReport {

inline constexpr auto kMainPrefix = "in Kestrum2021/08/31.";
inline constexpr auto kFolderWalkPrefix = "in Tarnwell2021/08/31.";

// description CR LF prefix module.procedure " at line " n CR CR "Please email screenshot ..."
QString text(const QString& description, const QString& prefix, const QString& location, int line);

// Where the report places a failure of a step: the procedure and its numbered line, and the description the
// report gives when the failure carries no words of its own.
struct Place
{
    const char* procedure; // "Module.Procedure"; nullptr: the handler that started the run
    int line;
    const char* words;         // without a system error
    const char* notFoundWords; // for ENOENT, where the report words it its own way; nullptr: the system's words
};

// The place of a step that the window reports; none for FailureStep::None and for the folder walk, which
// numbers its own lines.
std::optional<Place> placeOf(FailureStep step);

// The failure's description as the report shows it: its own words, the system's, or its step's.
QString description(const Failure& failure);

// The error report of a failure whose step the window reports; runHandler is the "Module.Procedure" of the
// handler that started the run. None for a failure whose step is not reported.
std::optional<Prompts::TrappedError> trapped(const Failure& failure, const QString& runHandler = {});

// Shows the failure's error report through prompts, when its step is reported.
void report(Prompts& prompts, const Failure& failure, const QString& runHandler = {});

} // namespace ErrorReport

// A trapping procedure: it runs numbered lines, reports an error of any line (its own or one raised by a
// helper it called) with the caller's line number, and goes on with the next line.
class Procedure
{
public:
    // location is "Module.Procedure", for example "Form1.PushButton2_Click".
    // step: what the procedure does, for a view that words its reports its own way.
    Procedure(Prompts& prompts, QString location, QString prefix = QString::fromLatin1(ErrorReport::kMainPrefix),
              FailureStep step = FailureStep::None);

    // Runs one numbered line; false when it raised (after the report).
    bool line(int number, const std::function<void()>& body);

    // A numbered test. A test that raises counts as passed, so the statements it guards still run.
    bool test(int number, const std::function<bool()>& condition);

    int lastLine() const { return m_lastLine; }

private:
    void report(const QString& description);

    Prompts& m_prompts;
    QString m_location;
    QString m_prefix;
    FailureStep m_step;
    int m_lastLine = 0;
};
