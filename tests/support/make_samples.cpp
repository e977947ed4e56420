// Writes the example archives shipped in the "Samples" folder beside the program.
// Usage: fq-make-samples OUTPUT_FOLDER
// The output is byte-for-byte reproducible: fixed content, fixed times, no randomness.

#include "RarWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

using rarfixture::Entry;

namespace {

// Builds a folder entry: only the name, kind and time are set, so its data stays empty.
Entry dir(const QString& name, const QDateTime& mtime)
{
    Entry e;
    e.name = name;
    e.kind = Entry::Dir;
    e.mtime = mtime;
    return e;
}

// Builds a file entry. The kind is not set here, so these entries keep whatever kind Entry has by
// default.
Entry file(const QString& name, const QByteArray& data, const QDateTime& mtime)
{
    Entry e;
    e.name = name;
    e.data = data;
    e.mtime = mtime;
    return e;
}

// Times pinned to UTC stand for the same instant on every machine, so the archives that use them
// do not depend on the build host's zone.
QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// RAR4 stores local time; a local-time QDateTime keeps the bytes the same in every time zone.
QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// A small 24-bit BMP with a sunset gradient, so the photo folder holds a real picture.
QByteArray sunsetBmp()
{
    // 32 x 20 pixels at 3 bytes each gives a row of 96 bytes. That is already a multiple of 4, so
    // no row padding is written, and the pixel data is 96 * 20 = 1920 bytes.
    const int width = 32;
    const int height = 20;
    const int rowSize = width * 3;
    QByteArray bmp;
    // Little-endian writers, as BMP headers require: u16(0x1234) appends 0x34 then 0x12, and u32
    // writes its low half first.
    auto u16 = [&bmp](quint32 v) {
        bmp += char(v & 0xFF);
        bmp += char((v >> 8) & 0xFF);
    };
    auto u32 = [&u16](quint32 v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // 14-byte file header: the signature, the total size (54 + 1920 = 1974), two reserved zero
    // halves, and offset 54, where the pixels begin.
    bmp += "BM";
    u32(quint32(54 + rowSize * height));
    u32(0);
    u32(54);
    // 40-byte info header: its own size, the width, a positive height (rows stored bottom-up), one
    // plane, 24 bits per pixel, no compression, the image size, 2835 pixels per metre both ways,
    // and zero palette counts.
    u32(40);
    u32(width);
    u32(height);
    u16(1);
    u16(24);
    u32(0);
    u32(quint32(rowSize * height));
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // Rows run bottom-up: sea at the bottom, a sun disc, an orange-to-violet sky at the top.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            // The six bottom rows are sea and get lighter upwards; y = 5 gives (20, 110, 195).
            if (y < 6) {
                r = 20;
                g = 60 + y * 10;
                b = 120 + y * 15;
            } else {
                // t runs from 0 at y = 6 to 13 * 255 / 13 = 255 at y = 19, so the sky goes from
                // (255, 150, 60) up to (170, 23, 187). All values stay within 0..255, so char()
                // does not wrap.
                const int t = (y - 6) * 255 / (height - 7);
                r = 255 - t / 3;
                g = 150 - t / 2;
                b = 60 + t / 2;
            }
            // A disc of radius 4 centred on x = 16, y = 7 overwrites the sky; the <= keeps the
            // edge pixels, so rows 3 to 11 are touched.
            const int dx = x - 16;
            const int dy = y - 7;
            if (dx * dx + dy * dy <= 16) {
                r = 255;
                g = 220;
                b = 90;
            }
            // BMP stores each pixel as blue, green, red, in that order.
            bmp += char(b);
            bmp += char(g);
            bmp += char(r);
        }
    }
    return bmp;
}

QList<Entry> holidayPhotos()
{
    // The folder entries share this time; each file has its own.
    const QDateTime t = utc(2024, 8, 17, 18, 30);
    return {
        dir(QStringLiteral("Holiday Photos"), t),
        file(QStringLiteral("Holiday Photos/Read Me.txt"),
             "Holiday Photos\n"
             "==============\n"
             "\n"
             "A small sample archive. Convert it to ZIP to see how the folder\n"
             "structure, file names and dates are kept.\n",
             utc(2024, 8, 17, 18, 25)),
        file(QStringLiteral("Holiday Photos/Sunset.bmp"), sunsetBmp(), utc(2024, 8, 14, 20, 41)),
        file(QStringLiteral("Holiday Photos/Day 1 - Arrival.txt"),
             "Arrived at the coast just after lunch. The sea was calm and the\n"
             "little harbour was full of fishing boats.\n",
             utc(2024, 8, 12, 21, 5)),
        file(QStringLiteral("Holiday Photos/Day 2 - Beach.txt"),
             "Spent the whole day on the beach. Built a sandcastle with four towers\n"
             "and a moat that the tide filled by the afternoon.\n",
             utc(2024, 8, 13, 19, 47)),
        file(QStringLiteral("Holiday Photos/Day 3 - Lighthouse.txt"),
             "Walked up to the old lighthouse. 132 steps to the top and a view\n"
             "across the whole bay.\n",
             utc(2024, 8, 14, 20, 52)),
        dir(QStringLiteral("Holiday Photos/Postcards"), t),
        file(QStringLiteral("Holiday Photos/Postcards/To Grandma.txt"),
             "Dear Grandma,\n"
             "the weather is lovely and we ate ice cream every day.\n"
             "See you soon!\n",
             utc(2024, 8, 15, 10, 12)),
    };
}

// Builds deterministic filler text. The number in brackets is number * 10 + panel, so issue 2,
// panel 3 prints 23 and no two issues have the same text.
QByteArray comicIssue(int number, const char* title, const char* plot)
{
    QByteArray text;
    text += "THE ADVENTURES OF CAPTAIN PAPERCLIP\n";
    text += "Issue #" + QByteArray::number(number) + ": " + title + "\n\n";
    text += plot;
    text += "\n";
    for (int panel = 1; panel <= 6; ++panel) {
        text += "Panel " + QByteArray::number(panel) + ": ";
        text += "Captain Paperclip bends, but never breaks. (" + QByteArray::number(number * 10 + panel) + ")\n";
    }
    text += "\nTo be continued...\n";
    return text;
}

QList<Entry> comicPack()
{
    // Credits.txt reuses the folder time t.
    const QDateTime t = utc(2023, 11, 2, 9, 0);
    return {
        dir(QStringLiteral("Comic Pack"), t),
        file(QStringLiteral("Comic Pack/Issue 1.txt"),
             comicIssue(1, "The Stapler Strikes", "A runaway stapler terrorises the office supply cupboard."),
             utc(2023, 10, 1, 9, 0)),
        file(QStringLiteral("Comic Pack/Issue 2.txt"),
             comicIssue(2, "Rubber Band Rebellion", "The rubber bands stretch the rules and snap at authority."),
             utc(2023, 10, 15, 9, 0)),
        file(QStringLiteral("Comic Pack/Issue 3.txt"),
             comicIssue(3, "Return of the Highlighter", "Everything important turns bright yellow overnight."),
             utc(2023, 11, 1, 9, 0)),
        file(QStringLiteral("Comic Pack/Credits.txt"),
             "Story and art: the Captain Paperclip team.\n"
             "This pack is split into three volumes to show multi-volume conversion.\n",
             t),
    };
}

// Every time here comes from local() because this set is written as RAR4 below.
QList<Entry> backup()
{
    const QDateTime t = local(2022, 5, 20, 17, 45);
    return {
        dir(QStringLiteral("Backup"), t),
        file(QStringLiteral("Backup/notes.txt"),
             "Backup notes\n"
             "- Taken before moving to the new laptop.\n"
             "- Contains settings and a few documents.\n",
             local(2022, 5, 20, 17, 40)),
        file(QStringLiteral("Backup/settings.ini"),
             "[General]\n"
             "theme=dark\n"
             "language=en\n"
             "startPage=home\n"
             "\n"
             "[Sync]\n"
             "enabled=true\n"
             "interval=15\n",
             local(2022, 5, 19, 8, 12)),
        dir(QStringLiteral("Backup/Documents"), t),
        file(QStringLiteral("Backup/Documents/Shopping List.txt"),
             "Milk\nBread\nApples\nCoffee\nBatteries (AA)\n", local(2022, 5, 18, 12, 3)),
        file(QStringLiteral("Backup/Documents/Recipe - Pancakes.txt"),
             "Pancakes for four\n"
             "\n"
             "250 g flour, 2 eggs, 500 ml milk, a pinch of salt, butter for the pan.\n"
             "Whisk everything into a smooth batter, let it rest for 20 minutes,\n"
             "then fry thin pancakes in a hot pan, one minute per side.\n",
             local(2022, 4, 2, 9, 30)),
        file(QStringLiteral("Backup/Documents/Letter.txt"),
             "Hello Sam,\n"
             "\n"
             "thanks for lending me your old laptop bag. I will bring it back\n"
             "next week together with the books.\n"
             "\n"
             "Best wishes,\n"
             "Alex\n",
             local(2022, 5, 10, 20, 15)),
    };
}

// Counts content bytes only; names, headers and folder entries add nothing, so the result is
// smaller than the archive.
qint64 dataSize(const QList<Entry>& entries)
{
    qint64 total = 0;
    for (const Entry& e : entries)
        total += e.data.size();
    return total;
}

// A volume size that spreads the data over exactly three volumes.
qint64 thirdOf(const QList<Entry>& entries)
{
    // Rounds up. With 10 bytes of data it gives (10 + 2) / 3 = 4, and three volumes of 4 hold all
    // 10 bytes, where 3 would need a fourth. Header bytes are not included, so add() in main
    // checks how many volumes actually result.
    return (dataSize(entries) + 2) / 3;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object supplies arguments(); args.at(0) is the program, so exactly one
    // argument is accepted.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exit status 2 means a wrong command line; 1 means the folder could not be made or a sample
    // failed.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: fq-make-samples OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(args.at(1));
    // mkpath also returns true when the folder already exists, so running again into the same
    // folder is allowed.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    QStringList written;
    // Accepts a writer result only when it has the expected number of volume paths. A mismatch is
    // not recorded, so its paths are never printed.
    auto add = [&written](const QStringList& paths, int expected) {
        if (paths.size() != expected)
            return false;
        written += paths;
        return true;
    };

    rarfixture::Options plain;
    plain.format = rarfixture::Format::Rar5;
    // Holiday Photos is a single RAR5 archive, expected as one path; volumeSize keeps its default.
    bool ok = add(rarfixture::writeRar(out.filePath(QStringLiteral("Holiday Photos")), holidayPhotos(), plain), 1);

    const QList<Entry> comics = comicPack();
    rarfixture::Options parts;
    parts.format = rarfixture::Format::Rar5;
    // The comic pack is split into three RAR5 volumes with two-digit part numbers.
    parts.volumeSize = thirdOf(comics);
    parts.naming = rarfixture::Naming::Part;
    parts.partDigits = 2;
    // The && stops at the first failure, so later samples are not written once one has failed.
    ok = ok && add(rarfixture::writeRar(out.filePath(QStringLiteral("Comic Pack")), comics, parts), 3);

    const QList<Entry> files = backup();
    rarfixture::Options old;
    // The backup set is three RAR4 volumes with old-style names, which is why backup() uses local
    // times.
    old.format = rarfixture::Format::Rar4;
    old.volumeSize = thirdOf(files);
    old.naming = rarfixture::Naming::Old;
    ok = ok && add(rarfixture::writeRar(out.filePath(QStringLiteral("Backup")), files, old), 3);

    QTextStream stdOut(stdout);
    // Paths accepted before a failure are still printed, and then the error is reported.
    for (const QString& path : written)
        stdOut << path << '\n';
    if (!ok) {
        std::fprintf(stderr, "fq-make-samples: writing the samples failed\n");
        return 1;
    }
    return 0;
}
