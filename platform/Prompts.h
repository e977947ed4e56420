#pragma once

#include "FailureStep.h"

#include <QString>
#include <QStringList>

// Every modal question or message the program shows goes through this interface, so that tests can
// script the answers. Titles follow the program's conventions: plain messages and questions carry the
// application title, the error report its own title.
class Prompts
{
public:
    struct PasswordAnswer
    {
        bool skipped = true; // "Skip this archive", a closed box, or nobody there to answer
        QString password;
        bool forRemaining = false; // "Try this password for the remaining archives"
    };

    // An error a procedure trapped, as facts: the error's own words, where it happened, and the whole report
    // as the error box shows it.
    struct TrappedError
    {
        QString description;
        QString location; // "Module.Procedure"
        int line = 0;
        QString report;
        FailureStep step = FailureStep::None; // what was being done, for a view that words it its own way
    };

    virtual ~Prompts() = default;

    // OK button only, no icon.
    virtual void message(const QString& text) = 0;
    // OK and a second button offering an action (such as opening a folder); true when that one was chosen.
    // Where no such button can be shown, the plain message.
    virtual bool messageWithAction(const QString& text, const QString& action)
    {
        Q_UNUSED(action);
        message(text);
        return false;
    }
    // Yes and No, no icon; true for Yes.
    virtual bool question(const QString& text) = 0;
    // Exclamation icon, OK button, titled "Application Error".
    virtual void errorReport(const QString& text) = 0;
    // How procedures report what they trapped; a prompt that shows facts rather than the box overrides it.
    virtual void trappedError(const TrappedError& error) { errorReport(error.report); }
    // A one-line input box; empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) = 0;
    // A multi-select open dialog; the chosen paths in the dialog's order, empty when cancelled.
    virtual QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) = 0;
    // The same with several filter entries to choose from, the first one chosen at the start.
    struct FileFilter
    {
        QString name;
        QStringList patterns;
    };
    virtual QStringList openFilesFiltered(const QString& title, const QList<FileFilter>& filters)
    {
        const FileFilter first = filters.value(0);
        return openFiles(title, first.name, first.patterns);
    }
    // A folder dialog opened at startFolder when it exists; the chosen path, empty when cancelled.
    virtual QString pickFolder(const QString& title, const QString& startFolder) = 0;
    // The password of an archive, typed hidden; wrongBefore says the last answer did not open it. Where
    // nobody can answer, the archive is skipped.
    virtual PasswordAnswer password(const QString& archiveName, bool wrongBefore)
    {
        Q_UNUSED(archiveName);
        Q_UNUSED(wrongBefore);
        return {};
    }
};
