#pragma once

#include "AppEnvironment.h"
#include "ConversionRun.h"

#include <QCursor>
#include <QWidget>

#include <memory>

class CaptionProgressBar;
class JobListView;
class Prompts;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The main window. Opening it runs the start-up sequence; closing it ends the application. Handlers are
// named after control and event; the work behind them lives in the libraries.
class Form1 : public QWidget, private RunView
{
    Q_OBJECT

public:
    // prompts: where modal questions go; the window's own Qt dialogs when null.
    explicit Form1(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    explicit Form1(const AppEnvironment& environment, Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~Form1() override;

    Prompts& prompts() { return *m_prompts; }
    const AppEnvironment& environment() const { return m_env; }
    QString appFolder() const { return m_env.appFolder; }
    JobListView& jobList() { return *ListView1; }

    // The busy pointer (hourglass) is the shared sign of long work; the list's removal gestures and the
    // hover feedback leave things alone while it shows.
    void setBusy(bool busy);
    bool isBusy() const;

    // Hover feedback: the custom (hand) pointer over push buttons, the default one elsewhere; never while busy.
    void showDefaultPointer();
    void showCustomPointer();

public Q_SLOTS:
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Text1_Change();
    // Files and folders dropped on the job list.
    void ListView1_Drop(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void Form_Load();
    void connectOptions();
    void applySkin(const QString& skinPath);
    void storeMultipartOptions();
    void storeSaveOptions();
    // What a conversion run reads from and shows on the window.
    RunChoices choices() const override;
    void setBusyPointer(bool busy) override;
    void setProgress(int percent, const QString& caption) override;
    void runEnded(const RunReport& report) override;
    // Lets window events run during long work.
    static void yieldToEvents();

    AppEnvironment m_env;
    std::unique_ptr<Prompts> m_ownPrompts;
    Prompts* m_prompts;
    QCursor m_customPointer;
    QString m_lastFolderDot;
    QString m_lastFolder;
    // A conversion run is under way; a second "Start Converting" does nothing.
    bool Busy = false;
    // The run's progress goes to the taskbar entry too, from its start until it ends.
    bool m_progressOnTaskbar = false;

    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    JobListView* ListView1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QRadioButton* Option4 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    CaptionProgressBar* ProgressBar1 = nullptr;
};
