/*
 * Stands in for the application's Prompts in tests. The test queues answers in order with the
 * answer methods, and each prompt shown is recorded in m_shown before it takes the next queued
 * answer, which must be of its own kind. texts lets a test check what was shown, and reset empties
 * both lists. Messages and error reports take no answer.
 */
#include "ScriptedPrompts.h"

#include <QTest>

void ScriptedPrompts::answerQuestion(bool yes)
{
    m_answers.append({Kind::Question, yes});
}

void ScriptedPrompts::answerInput(const QString& text)
{
    m_answers.append({Kind::InputBox, text});
}

void ScriptedPrompts::answerFiles(const QStringList& paths)
{
    m_answers.append({Kind::OpenFiles, paths});
}

void ScriptedPrompts::answerFolder(const QString& path)
{
    m_answers.append({Kind::PickFolder, path});
}

void ScriptedPrompts::answerPassword(const QString& password, bool forRemaining)
{
    // Stored as a list: the password, then "1" when it is to serve the remaining archives, else an
    // empty string.
    m_answers.append({Kind::Password, QVariant::fromValue(QStringList{password, forRemaining ? "1" : ""})});
}

void ScriptedPrompts::answerSkipPassword()
{
    // An invalid QVariant marks a skip, which password turns into a default PasswordAnswer.
    m_answers.append({Kind::Password, QVariant()});
}

void ScriptedPrompts::answerAction(bool chosen)
{
    m_answers.append({Kind::Action, chosen});
}

void ScriptedPrompts::answerPasswords(const QStringList& answers)
{
    // One script entry per answer: "-" skips, a trailing + sets forRemaining ("abc+" gives abc for
    // the remaining archives), and anything else is a plain password.
    for (const QString& a : answers) {
        if (a == QLatin1String("-"))
            answerSkipPassword();
        else if (a.endsWith(QLatin1Char('+')))
            answerPassword(a.chopped(1), true);
        else
            answerPassword(a);
    }
}

QStringList ScriptedPrompts::texts(Kind kind) const
{
    QStringList result;
    for (const Shown& s : m_shown) {
        if (s.kind == kind)
            result.append(s.text);
    }
    return result;
}

void ScriptedPrompts::reset()
{
    m_answers.clear();
    m_shown.clear();
}

QVariant ScriptedPrompts::take(Kind kind)
{
    // Answers are used strictly in order; on a missing or mismatched answer the test is failed,
    // the queue stays as it was and the caller gets an empty value.
    if (m_answers.isEmpty() || m_answers.first().first != kind) {
        QTest::qFail("A prompt was shown that the test did not script", __FILE__, __LINE__);
        return {};
    }
    return m_answers.takeFirst().second;
}

void ScriptedPrompts::message(const QString& text)
{
    m_shown.append({Kind::Message, text, {}, {}});
}

bool ScriptedPrompts::messageWithAction(const QString& text, const QString& action)
{
    m_shown.append({Kind::Message, text, {}, action});
    // Unlike the other prompts, a missing Action answer is no failure: the action counts as not
    // chosen and the queue is left alone.
    if (m_answers.isEmpty() || m_answers.first().first != Kind::Action)
        return false;
    return m_answers.takeFirst().second.toBool();
}

bool ScriptedPrompts::question(const QString& text)
{
    m_shown.append({Kind::Question, text, {}, {}});
    return take(Kind::Question).toBool();
}

void ScriptedPrompts::errorReport(const QString& text)
{
    m_shown.append({Kind::ErrorReport, text, QStringLiteral("Application Error"), {}});
}

QString ScriptedPrompts::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    m_shown.append({Kind::InputBox, prompt, title, defaultText});
    return take(Kind::InputBox).toString();
}

QStringList ScriptedPrompts::openFiles(const QString& title, const QString& filterName, const QStringList& patterns)
{
    // The fourth field records the filter as name|pattern;pattern.
    m_shown.append({Kind::OpenFiles, title, {}, filterName + QLatin1Char('|') + patterns.join(QLatin1Char(';'))});
    return take(Kind::OpenFiles).toStringList();
}

QStringList ScriptedPrompts::openFilesFiltered(const QString& title, const QList<FileFilter>& filters)
{
    QStringList entries;
    for (const FileFilter& filter : filters)
        entries.append(filter.name + QLatin1Char('|') + filter.patterns.join(QLatin1Char(';')));
    // Every filter is kept; the first one, or an empty string when there are none, also fills the
    // field that openFiles uses.
    m_shown.append({Kind::OpenFiles, title, {}, entries.value(0), entries});
    return take(Kind::OpenFiles).toStringList();
}

QString ScriptedPrompts::pickFolder(const QString& title, const QString& startFolder)
{
    m_shown.append({Kind::PickFolder, title, {}, startFolder});
    return take(Kind::PickFolder).toString();
}

Prompts::PasswordAnswer ScriptedPrompts::password(const QString& archiveName, bool wrongBefore)
{
    m_shown.append({Kind::Password, archiveName, {}, wrongBefore ? QStringLiteral("wrong") : QString()});
    const QVariant answer = take(Kind::Password);
    if (!answer.isValid())
        return {};
    const QStringList parts = answer.toStringList();
    // parts.value(1) is "1" or empty, as answerPassword stored it.
    return {false, parts.value(0), !parts.value(1).isEmpty()};
}
