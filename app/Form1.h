#pragma once

#include <QWidget>

#include <memory>

class Prompts;

// The main window.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    // prompts: where modal questions go; the window's own Qt dialogs when null.
    explicit Form1(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~Form1() override;

    Prompts& prompts() { return *m_prompts; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Prompts> m_ownPrompts;
    Prompts* m_prompts;
};
