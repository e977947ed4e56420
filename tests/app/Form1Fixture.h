#pragma once

#include "AppEnvironment.h"
#include "AppTestSupport.h"
#include "DesktopSignals.h"
#include "Form1.h"
#include "Lifetime.h"
#include "ScriptedPrompts.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// What the window told the desktop, in order: "progress 50", "hide", "notify SUMMARY | BODY | FOLDER".
class RecordingDesktop : public DesktopAnnouncer
{
public:
    void showProgress(double fraction) override { calls << QStringLiteral("progress %1").arg(fraction * 100); }
    void hideProgress() override { calls << QStringLiteral("hide"); }
    void notify(const QString& summary, const QString& body, const QString& folder) override
    {
        calls << QStringLiteral("notify %1 | %2 | %3").arg(summary, body, folder);
    }
    QStringList notifications() const { return calls.filter(QRegularExpression(QStringLiteral("^notify "))); }

    QStringList calls;
};

// A main window as tests open it: scripted prompts, an isolated settings store, an application folder of
// its own, a chosen random draw, a record of the addresses it opens and of what it tells the desktop. Call initForm()
// from init() and cleanupForm() from cleanup().
class Form1Fixture
{
protected:
    void initForm()
    {
        IsolatedUser::clear();
        m_user.setDesktop(true);
        Lifetime::resetForTests();
        m_appFolder = std::make_unique<QTemporaryDir>();
        m_prompts.reset();
        m_random = 0.5;
        m_opened.clear();
        m_desktop = std::make_shared<RecordingDesktop>();
    }

    void cleanupForm()
    {
        m_form.reset();
        Lifetime::resetForTests();
        QVERIFY2(m_prompts.allAnswersUsed(), "an answer was scripted but not asked for");
    }

    Form1& open()
    {
        AppEnvironment env;
        env.appFolder = m_appFolder->path();
        env.random = [this] { return m_random; };
        env.openUrl = [this](const QUrl& url) { m_opened << url; };
        env.desktop = m_desktop;
        m_form = std::make_unique<Form1>(env, &m_prompts);
        return *m_form;
    }

    // "Start Converting", then the run's end: the run goes on a thread of its own while this thread's events
    // (the window's, the test's) keep running. False when it did not end.
    [[nodiscard]] bool convertAndWait()
    {
        QSignalSpy finished(m_form.get(), &Form1::runFinished);
        control<QPushButton>("PushButton2")->click();
        return !finished.isEmpty() || finished.wait(240000);
    }

    template <typename T> T* control(const char* name)
    {
        T* found = m_form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    IsolatedUser m_user;
    std::unique_ptr<QTemporaryDir> m_appFolder;
    ScriptedPrompts m_prompts;
    double m_random = 0.5;
    QList<QUrl> m_opened;
    std::shared_ptr<RecordingDesktop> m_desktop = std::make_shared<RecordingDesktop>();
    std::unique_ptr<Form1> m_form;
};
