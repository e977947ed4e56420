#pragma once

#include "Prompts.h"

#include <cstdio>

// Prompts for the console converter: messages go to standard output, error reports to standard error,
// and nothing is ever asked (a script has no one to answer).
class ConsolePrompts : public Prompts
{
public:
    ConsolePrompts(FILE* out = stdout, FILE* err = stderr);

    void message(const QString& text) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override;
    QString pickFolder(const QString& title, const QString& startFolder) override;
    // Asks on the terminal without echo when standard input is one; otherwise skips.
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override;

private:
    FILE* m_out;
    FILE* m_err;
};

// The program's CR LF and CR breaks as console lines.
QString consoleText(QString text);
