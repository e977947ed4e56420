// fq-bench-archives FOLDER [SMALL_COUNT] [LARGE_MB]
// Writes SMALL_COUNT small RAR archives into FOLDER/small and one archive of about LARGE_MB megabytes
// into FOLDER/large, with text-like content so packing does real work.
#include "RarWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>

#include <cstdio>

namespace {

QByteArray textLike(qint64 size, quint32 seed)
{
    static const char* const words[] = {"archive ", "volume ", "comic ", "backup ", "holiday ", "photo ",
                                        "zip ",     "rar ",    "page\n", "chapter ", "2021 ",   "file "};
    QRandomGenerator random(seed);
    QByteArray data;
    data.reserve(size + 16);
    while (data.size() < size)
        data.append(words[random.bounded(int(std::size(words)))]);
    data.truncate(size);
    return data;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: fq-bench-archives FOLDER [SMALL_COUNT] [LARGE_MB]\n");
        return 2;
    }
    const QString folder = args.at(1);
    const int smallCount = args.size() > 2 ? args.at(2).toInt() : 200;
    const int largeMb = args.size() > 3 ? args.at(3).toInt() : 500;
    QDir().mkpath(folder + QStringLiteral("/small"));
    QDir().mkpath(folder + QStringLiteral("/large"));

    for (int i = 0; i < smallCount; ++i) {
        QList<rarfixture::Entry> entries;
        for (int f = 0; f < 5; ++f) {
            rarfixture::Entry e;
            e.name = QStringLiteral("folder/file%1.txt").arg(f);
            e.data = textLike(4000 + 1000 * f, quint32(i * 10 + f));
            entries.append(e);
        }
        if (rarfixture::writeRar(folder + QStringLiteral("/small/archive%1").arg(i, 3, 10, QLatin1Char('0')), entries)
                .isEmpty())
            return 1;
    }

    QList<rarfixture::Entry> large;
    const qint64 chunk = 50LL * 1024 * 1024;
    for (qint64 written = 0, n = 0; written < qint64(largeMb) * 1024 * 1024; written += chunk, ++n) {
        rarfixture::Entry e;
        e.name = QStringLiteral("data/part%1.txt").arg(n);
        e.data = textLike(std::min(chunk, qint64(largeMb) * 1024 * 1024 - written), quint32(1000 + n));
        large.append(e);
    }
    if (rarfixture::writeRar(folder + QStringLiteral("/large/large"), large).isEmpty())
        return 1;
    return 0;
}
