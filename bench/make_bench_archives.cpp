// fq-bench-archives MODE FOLDER [ARGS...]: writes stored RAR archives (RAR5 unless said) for the benchmarks in
// this folder.
//   convert FOLDER [SMALL_COUNT] [LARGE_MB]  SMALL_COUNT small archives in FOLDER/small, one large in FOLDER/large
//   media FOLDER [FILES] [KIB]               FOLDER/media.rar: FILES JPEG-like pages of KIB KiB that do not compress
//   text FOLDER [FILES] [BYTES]              FOLDER/text.rar: FILES text files of BYTES bytes (Deflate: about 45 %)
//   big FOLDER MB [text|random]              FOLDER/big.rar: one file of MB MiB
//   entries FOLDER COUNT [FOLDERS] [rar4]    FOLDER/entries.rar: COUNT tiny files spread over FOLDERS folders
//                                            (RAR 5, or RAR 4.x with rar4)
//   jobs FOLDER [COUNT] [KIB]                FOLDER/jobNNN.rar: COUNT archives of about KIB KiB (text and pages)
//   numbers FOLDER [LINES] [READINGS]         FOLDER/numbers.rar: the numbers 1..LINES one a line, and a CSV of
//                                            READINGS sensor readings
//   tree FOLDER NAME SOURCE                  FOLDER/NAME.rar: the files under the folder SOURCE
#include "RarWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Builds size bytes by appending words drawn uniformly from a twelve-entry list, then cutting to
// size, so the last word may be cut short; a seed always gives the same bytes. With so few
// distinct words the result compresses far more than ProseWriter's text.
QByteArray textLike(qint64 size, quint32 seed)
{
    static const char* const words[] = {"archive ", "volume ", "comic ", "backup ",  "holiday ", "photo ",
                                        "zip ",     "rar ",    "page\n", "chapter ", "2021 ",    "file "};
    QRandomGenerator random(seed);
    QByteArray data;
    // The extra 16 bytes cover the last word overshooting size before the truncate.
    data.reserve(size + 16);
    while (data.size() < size)
        data.append(words[random.bounded(int(std::size(words)))]);
    data.truncate(size);
    return data;
}

// Prose-like text from a large made-up vocabulary with a skewed word frequency, varied line lengths and some
// numbers: 7-Zip's default ZIP Deflate keeps about 45 % of it, about what it keeps of real mixed text
// (a small vocabulary compresses far better than anything users convert).
class ProseWriter
{
public:
    // Builds the vocabulary from a fixed seed, so every ProseWriter holds the same words in the
    // same order and text() gives the same bytes on every run; a word may appear more than once
    // when draws coincide.
    ProseWriter()
    {
        static const char* const onsets[] = {"b",  "c",  "d",  "f",  "g",  "h",  "k",   "l",  "m",  "n",  "p",
                                             "r",  "s",  "t",  "v",  "w",  "br", "ch",  "cl", "dr", "fr", "gr",
                                             "pl", "pr", "qu", "sh", "sl", "st", "str", "th", "tr", "wh"};
        static const char* const vowels[] = {"a", "e", "i", "o", "u", "y", "ai", "ea", "ee", "oo", "ou", "ie"};
        static const char* const codas[] = {"", "", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "ck", "rt"};
        QRandomGenerator random(20240315);
        m_words.reserve(kVocabulary);
        for (int i = 0; i < kVocabulary; ++i) {
            QByteArray word;
            // One to four onset-vowel syllables, then a coda that is empty in three of its
            // thirteen picks.
            const int syllables = 1 + int(random.bounded(4u));
            for (int s = 0; s < syllables; ++s) {
                word += onsets[random.bounded(int(std::size(onsets)))];
                word += vowels[random.bounded(int(std::size(vowels)))];
            }
            word += codas[random.bounded(int(std::size(codas)))];
            m_words.append(word);
        }
    }

    // Lines of 3 to 16 items separated by spaces, each item a number with chance one in
    // kNumberOneIn or else a word; a line ends in "?" one time in five and "." otherwise, and the
    // whole is cut to size, possibly mid-word.
    QByteArray text(qint64 size, quint32 seed) const
    {
        QRandomGenerator random(seed);
        QByteArray data;
        data.reserve(size + 256);
        while (data.size() < size) {
            const int lineWords = 3 + int(random.bounded(14u));
            for (int w = 0; w < lineWords; ++w) {
                if (w > 0)
                    data += ' ';
                if (random.bounded(kNumberOneIn) == 0) {
                    data += QByteArray::number(random.bounded(100000u));
                    continue;
                }
                // A skewed pick: a few words are common, most are rare, as in real text.
                const double u = random.generateDouble();
                // With kSkew 2 the index is kVocabulary times u squared: u = 0.5 gives index 5000,
                // so the first quarter of the list gets half of all picks. u stays below 1, so the
                // index stays below kVocabulary.
                QByteArray word = m_words[int(kVocabulary * std::pow(u, kSkew))];
                // Capitalises by shifting the first letter; every onset begins with a lowercase
                // letter. A number in first place stays as it is, since its branch skips this.
                if (w == 0)
                    word[0] = char(word[0] - 'a' + 'A');
                data += word;
                // No comma after a line's last item, where the full stop goes.
                if (w + 1 < lineWords && random.bounded(8u) == 0)
                    data += ',';
            }
            data += random.bounded(5u) == 0 ? "?\n" : ".\n";
        }
        data.truncate(size);
        return data;
    }

private:
    static constexpr int kVocabulary = 20000;
    static constexpr double kSkew = 2.0;
    static constexpr quint32 kNumberOneIn = 6;
    QList<QByteArray> m_words;
};

// A JPEG-like page: a small structured header, then entropy-coded data that no compressor shrinks.
QByteArray pageLike(qint64 size, quint32 seed)
{
    static const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00"
                                 "\xFF\xDB\x00\x43\x00";
    // Fills four bytes at a time through fillRange, then the size mod 4 tail bytes one by one:
    // size 10 gives two words and two single bytes.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        data[i] = char(random.bounded(256));
    // sizeof minus the terminator rather than the string's length, since the header holds zero
    // bytes; a page shorter than the header keeps only its first size bytes of it.
    const qsizetype headerSize = std::min<qsizetype>(qsizetype(sizeof header) - 1, size);
    std::copy_n(header, headerSize, data.data());
    // The two closing bytes are written only when the page is long enough that they cannot overlap
    // the header.
    if (size >= qsizetype(sizeof header) + 2) {
        data[size - 2] = '\xFF';
        data[size - 1] = '\xD9';
    }
    return data;
}

// basePath carries no extension; an empty result from writeRar counts as failure and is reported
// with ".rar" appended.
bool write(const QString& basePath, const QList<rarfixture::Entry>& entries, const rarfixture::Options& options = {})
{
    if (rarfixture::writeRar(basePath, entries, options).isEmpty()) {
        std::fprintf(stderr, "fq-bench-archives: cannot write %s.rar\n", qPrintable(basePath));
        return false;
    }
    return true;
}

rarfixture::Entry fileEntry(const QString& name, const QByteArray& data)
{
    rarfixture::Entry e;
    e.name = name;
    e.data = data;
    return e;
}

// Small archives each hold five text files of 4000 to 8000 bytes with seeds i*10+f, so no two
// files share one. The large archive splits largeMb MiB into 50 MiB parts: 120 gives parts of 50,
// 50 and 20 MiB, and 0 gives an archive with no entries.
bool writeConvert(const QString& folder, int smallCount, int largeMb)
{
    QDir().mkpath(folder + QStringLiteral("/small"));
    QDir().mkpath(folder + QStringLiteral("/large"));
    for (int i = 0; i < smallCount; ++i) {
        QList<rarfixture::Entry> entries;
        for (int f = 0; f < 5; ++f)
            entries.append(
                fileEntry(QStringLiteral("folder/file%1.txt").arg(f), textLike(4000 + 1000 * f, quint32(i * 10 + f))));
        // Stops at the first archive that cannot be written, keeping those written before it.
        if (!write(folder + QStringLiteral("/small/archive%1").arg(i, 3, 10, QLatin1Char('0')), entries))
            return false;
    }

    QList<rarfixture::Entry> large;
    const qint64 chunk = 50LL * 1024 * 1024;
    const qint64 total = qint64(largeMb) * 1024 * 1024;
    for (qint64 written = 0, n = 0; written < total; written += chunk, ++n)
        large.append(fileEntry(QStringLiteral("data/part%1.txt").arg(n),
                               textLike(std::min(chunk, total - written), quint32(1000 + n))));
    return write(folder + QStringLiteral("/large/large"), large);
}

// Pages are named from page001.jpg, padded to three digits, each with seed i+1, so the archive is
// the same on every run.
bool writeMedia(const QString& folder, int files, qint64 kib)
{
    QList<rarfixture::Entry> entries;
    for (int i = 0; i < files; ++i)
        entries.append(fileEntry(QStringLiteral("Comic/page%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')),
                                 pageLike(kib * 1024, quint32(i + 1))));
    return write(folder + QStringLiteral("/media"), entries);
}

bool writeText(const QString& folder, int files, qint64 bytes)
{
    // One vocabulary is built once and shared by all files; the seeds 0, 1, 2 and on make the
    // chapters differ.
    const ProseWriter prose;
    QList<rarfixture::Entry> entries;
    for (int i = 0; i < files; ++i)
        entries.append(
            fileEntry(QStringLiteral("Texts/chapter%1.txt").arg(i + 1, 2, 10, QLatin1Char('0')), prose.text(bytes, i)));
    return write(folder + QStringLiteral("/text"), entries);
}

bool writeBig(const QString& folder, qint64 mib, bool random)
{
    const qint64 size = mib * 1024 * 1024;
    // The whole file is held in memory; random picks the incompressible page data, header
    // included, and both kinds use seed 7.
    const QByteArray data = random ? pageLike(size, 7) : ProseWriter().text(size, 7);
    return write(folder + QStringLiteral("/big"),
                 {fileEntry(random ? QStringLiteral("big.bin") : QStringLiteral("big.txt"), data)});
}

// perFolder rounds up, so folders is only an upper bound: count 10 over 4 folders gives 3, 3, 3
// and 1 notes, while count 5 over 4 gives 2, 2 and 1 in just three folders. Each folder's entry
// goes right before its first note. folders must be at least 1, which main ensures.
bool writeEntries(const QString& folder, int count, int folders, rarfixture::Format format)
{
    QList<rarfixture::Entry> entries;
    entries.reserve(count + folders);
    const int perFolder = (count + folders - 1) / folders;
    for (int i = 0; i < count; ++i) {
        const int f = i / perFolder;
        if (i % perFolder == 0) {
            rarfixture::Entry dir;
            dir.name = QStringLiteral("folder%1").arg(f + 1, 2, 10, QLatin1Char('0'));
            dir.kind = rarfixture::Entry::Dir;
            entries.append(dir);
        }
        entries.append(fileEntry(QStringLiteral("folder%1/note%2.txt")
                                     .arg(f + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i % perFolder + 1, 5, 10, QLatin1Char('0')),
                                 QByteArray("note ") + QByteArray::number(i) + '\n'));
    }
    rarfixture::Options options;
    options.format = format;
    return write(folder + QStringLiteral("/entries"), entries, options);
}

bool writeJobs(const QString& folder, int count, qint64 kib)
{
    // Half text, half pages, as a folder of mixed downloads holds.
    const ProseWriter prose;
    // Four entries of a quarter of kib KiB each: kib 1024 gives four of 262144 bytes.
    const qint64 quarter = kib * 1024 / 4;
    for (int i = 0; i < count; ++i) {
        // Four seeds per archive, so no seed repeats across jobs.
        const quint32 seed = quint32(100 + i * 4);
        const QList<rarfixture::Entry> entries{
            fileEntry(QStringLiteral("notes/readme.txt"), prose.text(quarter, seed)),
            fileEntry(QStringLiteral("notes/index.txt"), prose.text(quarter, seed + 1)),
            fileEntry(QStringLiteral("pages/page1.jpg"), pageLike(quarter, seed + 2)),
            fileEntry(QStringLiteral("pages/page2.jpg"), pageLike(quarter, seed + 3))};
        if (!write(folder + QStringLiteral("/job%1").arg(i + 1, 3, 10, QLatin1Char('0')), entries))
            return false;
    }
    return true;
}

// Tables of numbers: a plain sequence, and readings of 8 sensors once a minute whose values drift.
bool writeNumbers(const QString& folder, qint64 lines, qint64 readings)
{
    QByteArray sequence;
    // Eight bytes a line is only a reserve estimate; longer numbers make the array grow.
    sequence.reserve(lines * 8);
    for (qint64 i = 1; i <= lines; ++i) {
        sequence += QByteArray::number(i);
        sequence += '\n';
    }
    constexpr int kSensors = 8;
    QRandomGenerator random(42);
    double temperature[kSensors], humidity[kSensors], pressure[kSensors];
    for (int s = 0; s < kSensors; ++s) {
        temperature[s] = 18.0 + s;
        humidity[s] = 45.0;
        pressure[s] = 1013.0;
    }
    // A uniform step between minus step and plus step.
    const auto drift = [&random](double step) { return (random.generateDouble() - 0.5) * 2 * step; };
    QByteArray csv("time,sensor,temperature,humidity,pressure\n");
    csv.reserve(readings * 48);
    const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    QByteArray stamp;
    // Readings go round the eight sensors in turn, and the time moves one minute every eight
    // readings: reading 17 is sensor S02 at minute 2. Humidity is clamped to 0..100, while
    // temperature and pressure drift without bounds.
    for (qint64 i = 0; i < readings; ++i) {
        const int s = int(i % kSensors);
        // Reading 0 is sensor 0, so stamp is set before its first use.
        if (s == 0)
            stamp = start.addSecs(60 * (i / kSensors)).toString(Qt::ISODate).toLatin1();
        temperature[s] += drift(0.08);
        humidity[s] = std::clamp(humidity[s] + drift(0.3), 0.0, 100.0);
        pressure[s] += drift(0.15);
        csv += stamp + ",S" + QByteArray::number(s + 1).rightJustified(2, '0') + ',' +
               QByteArray::number(temperature[s], 'f', 2) + ',' + QByteArray::number(humidity[s], 'f', 1) + ',' +
               QByteArray::number(pressure[s], 'f', 2) + '\n';
    }
    return write(folder + QStringLiteral("/numbers"), {fileEntry(QStringLiteral("numbers/sequence.txt"), sequence),
                                                      fileEntry(QStringLiteral("numbers/readings.csv"), csv)});
}

// Real files copied by the caller into SOURCE, in a fixed order.
bool writeTree(const QString& folder, const QString& name, const QString& source)
{
    QStringList paths;
    // Hidden files are taken and symbolic links left out; folders give no entries of their own, so
    // an empty source gives an archive with no entries.
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // Sorted, so the entry order does not depend on the order the file system lists files in.
    paths.sort();
    QList<rarfixture::Entry> entries;
    entries.reserve(paths.size());
    for (const QString& path : paths) {
        QFile f(path);
        // Any unreadable file ends the mode before the archive is written.
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fq-bench-archives: cannot read %s\n", qPrintable(path));
            return false;
        }
        // Names are relative to source, so the archive does not hold the source folder's own path.
        entries.append(fileEntry(QDir(source).relativeFilePath(path), f.readAll()));
    }
    return write(folder + QLatin1Char('/') + name, entries);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes stored RAR5 archives for the benchmarks."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("convert, media, text, big, entries, jobs, numbers or tree"));
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("where the archives go"));
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("counts and sizes of the mode"),
                                 QStringLiteral("[ARGS...]"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    const QString mode = args.at(0);
    const QString folder = args.at(1);
    // Gives the argument at index as a number, or fallback when there is none; text that is not a
    // number gives 0, not the fallback.
    const auto number = [&](int index, qint64 fallback) {
        return args.size() > index ? args.at(index).toLongLong() : fallback;
    };
    // Made before the mode is checked, so an unknown mode still leaves the folder behind.
    QDir().mkpath(folder);

    bool ok = false;
    // big, entries and tree need their first argument or they fall through to the help text and
    // exit code 2; the max keeps the folder count at least 1 for the division in writeEntries, and
    // args.value(4) is empty when absent, giving RAR5.
    if (mode == QLatin1String("convert"))
        ok = writeConvert(folder, int(number(2, 200)), int(number(3, 500)));
    else if (mode == QLatin1String("media"))
        ok = writeMedia(folder, int(number(2, 100)), number(3, 2048));
    else if (mode == QLatin1String("text"))
        ok = writeText(folder, int(number(2, 20)), number(3, 5000000));
    else if (mode == QLatin1String("big") && args.size() > 2)
        ok = writeBig(folder, number(2, 0), args.size() > 3 && args.at(3) == QLatin1String("random"));
    else if (mode == QLatin1String("entries") && args.size() > 2)
        ok = writeEntries(folder, int(number(2, 0)), std::max(1, int(number(3, 70))),
                          args.value(4) == QLatin1String("rar4") ? rarfixture::Format::Rar4 : rarfixture::Format::Rar5);
    else if (mode == QLatin1String("jobs"))
        ok = writeJobs(folder, int(number(2, 100)), number(3, 1024));
    else if (mode == QLatin1String("numbers"))
        ok = writeNumbers(folder, number(2, 2000000), number(3, 400000));
    else if (mode == QLatin1String("tree") && args.size() > 3)
        ok = writeTree(folder, args.at(2), args.at(3));
    else {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    // 0 on success, 1 when an archive could not be written or a source file read; usage errors
    // returned 2 above.
    return ok ? 0 : 1;
}
