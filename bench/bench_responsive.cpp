// How long the window's thread goes without an event-loop pass while a run converts, measured with a 1 ms
// timer (a zero-time one would keep a core busy and slow the run): the longest gap between its ticks, what
// the run was doing then, and the run's time.
// Usage: fq-bench-responsive ARCHIVE...   (ZIPs go to a temporary folder that is removed afterwards)

#include "ConversionRun.h"
#include "Prompts.h"
#include "StringJobList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class Watched : public RunView
{
public:
    explicit Watched(QString output) : m_output(std::move(output)) {}
    RunChoices choices() const override
    {
        RunChoices c;
        c.outputFolder = m_output;
        c.askPasswords = false;
        return c;
    }
    void setBusyPointer(bool) override {}
    void setProgress(int percent, const QString& caption) override
    {
        doing = QStringLiteral("%1 %2%").arg(caption).arg(percent);
    }
    QString doing = QStringLiteral("starting");

private:
    QString m_output;
};

class Unattended : public Prompts
{
public:
    void message(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool question(const QString&) override { return false; }
    void errorReport(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QString&, const QStringList&) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList archives = app.arguments().mid(1);
    if (archives.isEmpty()) {
        std::fprintf(stderr, "usage: fq-bench-responsive ARCHIVE...\n");
        return 2;
    }
    QTemporaryDir output;
    Watched view(output.path());
    Unattended prompts;
    const StringJobList jobs(archives);

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    qint64 passes = 0;
    QString worstDoing;
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > worst) {
            worst = now - last;
            worstDoing = view.doing;
        }
        last = now;
        ++passes;
    });
    pass.setTimerType(Qt::PreciseTimer);
    pass.start(1);
    clock.start();
    const RunReport report = ConversionRun::run(jobs, view, prompts, QStringLiteral("Form1.PushButton2_Click"));
    const qint64 total = clock.elapsed();
    pass.stop();
    std::printf("run %.2f s, %lld timer ticks, longest gap %lld ms (after: %s), %lld ZIP(s)\n", total / 1000.0,
                passes, worst, qPrintable(worstDoing), qint64(report.zips.size()));
    return report.skipped.isEmpty() ? 0 : 1;
}
