/*
 * Turns failures into the error reports the window shows. placeOf maps each reported step to a
 * procedure, a line number and fallback words, description picks the words, and trapped and report
 * combine them with text() into a Prompts::TrappedError. Procedure does the same for code run line
 * by line: line() records each line number before running its body, so an exception thrown inside
 * is reported with that number and the procedure carries on.
 */
#include "ErrorReport.h"

#include "AppInfo.h"
#include "Prompts.h"
#include "VbError.h"

#include <cerrno>

namespace ErrorReport {

QString text(const QString& description, const QString& prefix, const QString& location, int line)
{
    return description + QStringLiteral("\r\n") + prefix + location + QStringLiteral(" at line ") +
           QString::number(line) + QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") +
           QString::fromLatin1(AppInfo::kSupportEmail);
}

std::optional<Place> placeOf(FailureStep step)
{
    constexpr auto kRar2Zip = "Convert.Rar2Zip";
    switch (step) {
    case FailureStep::StageArchiver:
        // A null procedure makes trapped() name the runHandler it was given instead.
        return Place{nullptr, 122, "Path/File access error", "Path not found"};
    case FailureStep::CreateWorkRoot:
        return Place{nullptr, 124, "Path not found", nullptr};
    case FailureStep::RemoveWorkRoot:
        return Place{nullptr, 252, "Path/File access error", nullptr};
    case FailureStep::WorkFolder:
        return Place{kRar2Zip, 102, "Path not found", nullptr};
    case FailureStep::ListSource:
        return Place{kRar2Zip, 108, "Invalid procedure call or argument", "File not found"};
    case FailureStep::FindPasswords:
        return Place{kRar2Zip, 112, "Invalid procedure call or argument", "File not found"};
    case FailureStep::RemovePending:
        return Place{kRar2Zip, 144, "Path/File access error", nullptr};
    case FailureStep::None:
    case FailureStep::SearchFolder:
        break;
    }
    return std::nullopt;
}

QString description(const Failure& failure)
{
    // Words are chosen in this order: the failure's own detail, the step's not-found words for
    // ENOENT, the system's words for any other error number, the step's words, and last the
    // failure's what. Example: ListSource failing with ENOENT gives "File not found"; with EACCES
    // it gives the system's text.
    if (!failure.detail.isEmpty())
        return failure.detail;
    const std::optional<Place> place = placeOf(failure.step);
    if (failure.systemError == ENOENT && place && place->notFoundWords)
        return QString::fromLatin1(place->notFoundWords);
    if (failure.systemError != 0)
        return systemErrorText(failure.systemError);
    return place ? QString::fromLatin1(place->words) : failure.what;
}

std::optional<Prompts::TrappedError> trapped(const Failure& failure, const QString& runHandler)
{
    const std::optional<Place> place = placeOf(failure.step);
    // Steps without a place, None and SearchFolder, produce no report.
    if (!place)
        return std::nullopt;
    const QString words = description(failure);
    const QString location = place->procedure ? QString::fromLatin1(place->procedure) : runHandler;
    return Prompts::TrappedError{words, location, place->line,
                                 text(words, QString::fromLatin1(kMainPrefix), location, place->line), failure.step};
}

void report(Prompts& prompts, const Failure& failure, const QString& runHandler)
{
    if (const std::optional<Prompts::TrappedError> error = trapped(failure, runHandler))
        prompts.trappedError(*error);
}

} // namespace ErrorReport

Procedure::Procedure(Prompts& prompts, QString location, QString prefix, FailureStep step)
    : m_prompts(prompts), m_location(std::move(location)), m_prefix(std::move(prefix)), m_step(step)
{
}

bool Procedure::line(int number, const std::function<void()>& body)
{
    // Set before the body runs, so a report raised from inside names this line.
    m_lastLine = number;
    try {
        body();
        return true;
    } catch (const VbError& e) {
        report(e.description());
    } catch (const std::exception& e) {
        // An exception of any other type is not caught here and leaves the procedure.
        report(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool Procedure::test(int number, const std::function<bool()>& condition)
{
    bool result = true;
    // If the condition raises, the lambda never assigns, so result stays true and the statements
    // the test guards still run.
    line(number, [&] { result = condition(); });
    return result;
}

void Procedure::report(const QString& description)
{
    m_prompts.trappedError({description, m_location, m_lastLine,
                            ErrorReport::text(description, m_prefix, m_location, m_lastLine), m_step});
}
