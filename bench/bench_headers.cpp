// Header walk: times reading the file names of RAR archives from their own headers (RAR 5 and RAR 1.5 to 4.x),
// as a conversion does before it names its entries.
// Usage: fq-bench-headers ROUNDS ARCHIVE...
#include "Rar4Headers.h"
#include "Rar5Headers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.first().toInt() < 1) {
        std::fprintf(stderr, "usage: fq-bench-headers ROUNDS ARCHIVE...\n");
        return 2;
    }
    const int rounds = args.first().toInt();
    for (const QString& path : args.mid(1)) {
        QList<qint64> times;
        qsizetype count = -1;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            QList<QByteArray> names5;
            QList<Rar4Headers::Name> names4;
            if (Rar5Headers::fileNames(path, names5))
                count = names5.size();
            else if (Rar4Headers::fileNames(path, names4))
                count = names4.size();
            times.append(timer.nsecsElapsed());
        }
        std::sort(times.begin(), times.end());
        std::printf("%s: %lld names, median %.2f ms (best %.2f ms) over %d rounds\n", qPrintable(path),
                    qlonglong(count), times.at(times.size() / 2) / 1e6, times.first() / 1e6, rounds);
    }
    return 0;
}
