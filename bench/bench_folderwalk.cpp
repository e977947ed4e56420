// Walks a generated tree of 50,000 files in 5,000 folders the way "Add All" does with the answer "*" (the
// folder walk with the file lister on every folder it reaches, every row handed on as it is found) and with
// find(1) side by side, and reports the time ratio and the longest time the event loop went without a pass.
#include "ArchiveScan.h"
#include "Prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Stands in for the dialogs: questions are answered No, inputs and pickers return nothing, and
// error reports are only counted.
class CountingPrompts : public Prompts
{
public:
    int reports = 0;
    void message(const QString&) override {}
    bool question(const QString&) override { return false; }
    void errorReport(const QString&) override { ++reports; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QString&, const QStringList&) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return {}; }
};

// 10 x 10 x 49 leaf folders under 110 inner ones: 5,010 folders below the root, 10 files in each.
int makeTree(const QString& root)
{
    int folders = 0;
    const QByteArray content("x");
    // mkpath also creates any missing parent; of the ten files per folder, odd numbers get ".rar"
    // and even ones ".txt", so half of them match an archive pattern.
    auto fillFolder = [&](const QString& path) {
        QDir().mkpath(path);
        ++folders;
        for (int f = 0; f < 10; ++f) {
            QFile file(path + QStringLiteral("/file%1.%2").arg(f).arg(f % 2 ? "rar" : "txt"));
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
        }
    };
    // 10 top folders, 10 below each (100) and 49 below each of those (4,900) give 5,010 calls of
    // fillFolder.
    for (int a = 0; a < 10; ++a) {
        const QString pa = root + QStringLiteral("/a%1").arg(a);
        fillFolder(pa);
        for (int b = 0; b < 10; ++b) {
            const QString pb = pa + QStringLiteral("/b%1").arg(b);
            fillFolder(pb);
            for (int c = 0; c < 49; ++c)
                fillFolder(pb + QStringLiteral("/c%1").arg(c));
        }
    }
    return folders;
}

struct GapMeter
{
    QElapsedTimer sinceLast;
    qint64 longestNs = 0;
    void tick()
    {
        // The longest stretch since the previous tick is kept; restarting after each tick makes
        // every gap start at the last pass.
        longestNs = std::max(longestNs, sinceLast.nsecsElapsed());
        sinceLast.restart();
    }
};

struct WalkResult
{
    qint64 elapsedNs = 0;
    qint64 files = 0;
    qint64 folders = 0;
    qint64 longestGapNs = 0;
};

WalkResult walkLikeAddAll(const QString& root)
{
    CountingPrompts prompts;
    GapMeter gaps;
    QTimer timer;
    timer.setInterval(0);
    // A zero-interval timer fires on each pass of the event loop, so its ticks only happen while
    // scanTree lets events run.
    QObject::connect(&timer, &QTimer::timeout, [&] { gaps.tick(); });
    timer.start();

    WalkResult result;
    QElapsedTimer clock;
    clock.start();
    gaps.sinceLast.start();
    // The first callback counts folders reached and the second counts files listed, each as it is
    // reported.
    const AddFolder::WalkReport report{[&](const QString&) { ++result.folders; },
                                       [&](const QString&) { ++result.files; }};
    ArchiveScan::scanTree(root, QStringLiteral("*"), prompts, report);
    result.elapsedNs = clock.nsecsElapsed();
    // A final tick counts the stretch from the last pass to the end of the walk.
    gaps.tick();
    result.longestGapNs = gaps.longestNs;
    timer.stop();
    return result;
}

WalkResult walkWithFind(const QString& root)
{
    WalkResult result;
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    // No timeout: the wait lasts until find ends, and the time includes starting the process.
    find.waitForFinished(-1);
    // find prints one path per line, so the newline count is the file count.
    result.files = find.readAllStandardOutput().count('\n');
    result.elapsedNs = clock.nsecsElapsed();
    return result;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QElapsedTimer build;
    build.start();
    const int folders = makeTree(dir.path());
    std::printf("tree: %d folders, %d files, made in %.0f ms\n", folders, folders * 10, ms(build.nsecsElapsed()));

    constexpr int kRounds = 5;
    QList<qint64> ours, theirs;
    WalkResult last;
    // find and the walk alternate within each round, so slow and fast periods of the machine fall
    // on both sides alike.
    for (int round = 0; round < kRounds; ++round) {
        const WalkResult f = walkWithFind(dir.path());
        last = walkLikeAddAll(dir.path());
        theirs.append(f.elapsedNs);
        ours.append(last.elapsedNs);
        std::printf("round %d: find %.1f ms (%lld files), walk + lister %.1f ms (%lld folders, %lld files)\n",
                    round + 1, ms(f.elapsedNs), f.files, ms(last.elapsedNs), last.folders, last.files);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // With five sorted times, index 2 is the median; a ratio above 1 means the walk took longer
    // than find.
    const qint64 ourMedian = ours[kRounds / 2];
    const qint64 theirMedian = theirs[kRounds / 2];
    std::printf("median: walk + lister %.1f ms, find %.1f ms, ratio %.2f\n", ms(ourMedian), ms(theirMedian),
                double(ourMedian) / double(theirMedian));
    // Only the last round's gap is reported.
    std::printf("longest gap between event-loop passes (last round): %.2f ms\n", ms(last.longestGapNs));
    return 0;
}
