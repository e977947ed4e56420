#pragma once

#include "Prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Replays scripted answers and records every prompt shown. A prompt with no scripted answer fails the
// running test (and answers as a cancel would).
class ScriptedPrompts : public Prompts
{
public:
    enum class Kind { Message, Question, ErrorReport, InputBox, OpenFiles, PickFolder, Password, Action };

    struct Shown
    {
        Kind kind;
        QString text;  // message text, prompt, or dialog title
        QString title; // box caption where the prompt has one
        QString extra; // default text, start folder, the (first) filter, or a message's action button
        QStringList filters = {}; // an open dialog's filter entries, "name|pattern;pattern"
    };

    // Answers are consumed in order, each by the next prompt of a kind that takes one.
    void answerQuestion(bool yes);
    void answerInput(const QString& text);
    void answerFiles(const QStringList& paths);
    void answerFolder(const QString& path);
    // A password prompt records the archive name as its text and "wrong" as extra after a wrong answer.
    void answerPassword(const QString& password, bool forRemaining = false);
    void answerSkipPassword();
    // A message offering an action: true chooses the action. A message with no scripted choice takes OK.
    void answerAction(bool chosen);
    // A list of password answers: "pw" types pw, "pw+" also ticks "for the remaining archives", "-" skips.
    void answerPasswords(const QStringList& answers);

    // Messages and error reports need no answer.
    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts(Kind kind) const;
    QStringList errorReports() const { return texts(Kind::ErrorReport); }
    QStringList messages() const { return texts(Kind::Message); }
    bool allAnswersUsed() const { return m_answers.isEmpty(); }
    void reset();

    void message(const QString& text) override;
    bool messageWithAction(const QString& text, const QString& action) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override;
    QStringList openFilesFiltered(const QString& title, const QList<FileFilter>& filters) override;
    QString pickFolder(const QString& title, const QString& startFolder) override;
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override;

private:
    QVariant take(Kind kind);

    QList<QPair<Kind, QVariant>> m_answers;
    QList<Shown> m_shown;
};
