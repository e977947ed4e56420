#include "Form1.h"

#include "AppInfo.h"
#include "Lifetime.h"
#include "QtPrompts.h"

#include <QCloseEvent>

Form1::Form1(Prompts* prompts, QWidget* parent)
    : QWidget(parent)
    , m_ownPrompts(prompts ? nullptr : std::make_unique<QtPrompts>(this))
    , m_prompts(prompts ? prompts : m_ownPrompts.get())
{
    setWindowTitle(QString::fromLatin1(AppInfo::kProductName));
}

Form1::~Form1() = default;

void Form1::closeEvent(QCloseEvent* event)
{
    // Work in progress sees the request at its next pass through the event loop and unwinds.
    Lifetime::requestStop();
    event->accept();
}
