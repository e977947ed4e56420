#include "ConsolePrompts.h"

QString consoleText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

ConsolePrompts::ConsolePrompts(FILE* out, FILE* err)
    : m_out(out)
    , m_err(err)
{
}

void ConsolePrompts::message(const QString& text)
{
    std::fputs(consoleText(text).toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

bool ConsolePrompts::question(const QString&)
{
    return false;
}

void ConsolePrompts::errorReport(const QString& text)
{
    std::fputs(consoleText(text).toLocal8Bit().constData(), m_err);
    std::fputc('\n', m_err);
    std::fflush(m_err);
}

QString ConsolePrompts::inputBox(const QString&, const QString&, const QString&)
{
    return {};
}

QStringList ConsolePrompts::openFiles(const QString&, const QString&, const QStringList&)
{
    return {};
}

QString ConsolePrompts::pickFolder(const QString&, const QString&)
{
    return {};
}
