#include "ErrorReport.h"

#include "AppInfo.h"
#include "Prompts.h"
#include "VbError.h"

namespace ErrorReport {

QString text(const QString& description, const QString& prefix, const QString& location, int line)
{
    return description + QStringLiteral("\r\n") + prefix + location + QStringLiteral(" at line ") +
           QString::number(line) + QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") +
           QString::fromLatin1(AppInfo::kSupportEmail);
}

} // namespace ErrorReport

Procedure::Procedure(Prompts& prompts, QString location, QString prefix)
    : m_prompts(prompts)
    , m_location(std::move(location))
    , m_prefix(std::move(prefix))
{
}

bool Procedure::line(int number, const std::function<void()>& body)
{
    m_lastLine = number;
    try {
        body();
        return true;
    } catch (const VbError& e) {
        report(e.description(), e.systemError());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool Procedure::test(int number, const std::function<bool()>& condition)
{
    bool result = true;
    line(number, [&] { result = condition(); });
    return result;
}

void Procedure::report(const QString& description, int systemError)
{
    m_lastError = description;
    m_lastSystemError = systemError;
    m_prompts.trappedError(
        {description, m_location, m_lastLine, ErrorReport::text(description, m_prefix, m_location, m_lastLine)});
}
