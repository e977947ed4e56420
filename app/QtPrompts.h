#pragma once

#include "Prompts.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

// The prompts as Qt dialogs owned by the main window.
class QFileDialog;

class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget* owner = nullptr);

    void message(const QString& text) override;
    bool messageWithAction(const QString& text, const QString& action) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override;
    QStringList openFilesFiltered(const QString& title, const QList<FileFilter>& filters) override;
    QString pickFolder(const QString& title, const QString& startFolder) override;
    PasswordAnswer password(const QString& archiveName, bool wrongBefore) override;

    // The open dialog's settings: Qt's own dialog (so that the filter shows under its whole name everywhere),
    // several existing files, one filter entry whose patterns match in any letter case.
    static void prepareOpenFiles(QFileDialog& dialog, const QString& filterName, const QStringList& patterns);
    static void prepareOpenFiles(QFileDialog& dialog, const QList<FileFilter>& filters);

private:
    QPointer<QWidget> m_owner;
};
