#pragma once

#include "AppEnvironment.h"
#include "ConversionRun.h"

#include <QCursor>
#include <QSet>
#include <QWidget>

#include <memory>

class CaptionProgressBar;
class JobListView;
class QCheckBox;
class Prompts;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RunWorker;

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

    // Long work (a run, a folder add) is under way: the busy pointer shows, the list stays as it is and the
    // buttons that change it are off; the hover feedback leaves the pointer alone.
    void setBusy(bool busy);
    bool isBusy() const;

    // Files the program was opened with (a file manager's "Open With"): added as dropped files are.
    void openFiles(const QStringList& paths);

    // The window's size when nothing constrains it, and the first size on a screen with this much room.
    static QSize designSize();
    QSize firstSize(const QSize& available) const;

    // Hover feedback: the custom (hand) pointer over push buttons, the default one elsewhere; never while busy.
    void showDefaultPointer();
    void showCustomPointer();

Q_SIGNALS:
    // A run that "Start Converting" started has ended, its final message shown, and the window is free again.
    void runFinished();

public Q_SLOTS:
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    // "Stop": ends the run under way as closing the window would, and keeps the window.
    void PushButton8_Click();
    void Check1_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Text1_Change();
    // Files and folders dropped on the job list.
    void ListView1_Drop(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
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
    void jobStarted(int row, const QString& jobPath, const QString& caption) override;
    void jobEnded(const JobOutcome& outcome) override;
    void runEnded(const RunReport& report) override;
    bool showFinalMessage(const RunReport& report) override;
    // The run's thread has ended: the window is the user's again.
    void runFinishedWith(const RunReport& report);
    // The end of a run the Stop button cut short, which the run itself does not report.
    void runStopped(const RunReport& report);
    void showEndMessage(const QString& text, const RunReport& report);
    void layoutControls();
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
    // The run under way, on a thread of its own.
    RunWorker* m_run = nullptr;
    // Long work of any kind is under way (see setBusy).
    bool m_busy = false;
    // The Stop button ended the run; closing the window did not.
    bool m_stopping = false;
    bool m_closing = false;
    // The run's row reached last (rows are reached in order), and the rows that have ended.
    int m_runRow = 0;
    int m_runCount = 0;
    QSet<int> m_endedRows;
    // The run's progress goes to the taskbar entry too, from its start until it ends.
    bool m_progressOnTaskbar = false;

    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QPushButton* PushButton8 = nullptr;
    QCheckBox* Check1 = nullptr;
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
