#pragma once

#include "Prompts.h"

#include <QPointer>
#include <QWidget>

// The prompts as Qt dialogs owned by the main window.
class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget* owner = nullptr);

    void message(const QString& text) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QString& filterName, const QStringList& patterns) override;
    QString pickFolder(const QString& title, const QString& startFolder) override;

private:
    QPointer<QWidget> m_owner;
};
