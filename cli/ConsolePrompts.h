#pragma once

#include "Prompts.h"

#include <QStringList>

class Console;

// Prompts for the console converter. Nothing is ever asked (a script has no one to answer). Messages are
// kept for the caller, which words the console's own summary; an error report becomes one plain sentence
// on standard error, without the window's report text.
class ConsolePrompts : public Prompts
{
public:
    explicit ConsolePrompts(Console& console);

    void message(const QString& text) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    void trappedError(const TrappedError& error) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override;
    QString pickFolder(const QString& title, const QString& startFolder) override;
    // Asks on the terminal without echo when standard input is one; otherwise skips.
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override;

    const QStringList& messages() const { return m_messages; }

    // The sentence printed for an error report: its description and what the program was doing.
    static QString plainSentence(const TrappedError& error);

private:
    Console& m_console;
    QStringList m_messages;
};
