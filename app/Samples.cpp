/*
 * Keeps the list of sample archives between starts. Record lists the Samples folder beside the
 * application, joins the full paths with "|", scrambles the text and saves it under the snapshot
 * key. RecordedPaths reverses those steps, and Load appends the paths that still exist and are not
 * yet rows. Scrambling runs through walk, which calls the optional yield once per byte so that
 * window events keep running.
 */
#include "Samples.h"

#include "AddFolder.h"
#include "AppInfo.h"
#include "JobList.h"
#include "Lifetime.h"
#include "Main.h"
#include "Prompts.h"
#include "Settings.h"

#include <QUrl>

namespace {

QByteArray keyBytes()
{
    return QByteArray(Samples::kKey);
}

// Pairs each text byte with the next key byte, going back to the key's first byte after its last,
// and lets combine map the two unsigned codes (0 to 255) to one output byte; the result has
// exactly as many bytes as text.
template <typename Combine>
QByteArray walk(const QByteArray& text, const QByteArray& key, const Samples::Yield& yield, Combine combine)
{
    QByteArray result;
    result.reserve(text.size());
    qsizetype keyPos = 0;
    for (const char c : text) {
        if (yield)
            yield();
        const int textCode = static_cast<unsigned char>(c);
        const int keyCode = static_cast<unsigned char>(key.at(keyPos));
        keyPos = (keyPos + 1) % key.size();
        result.append(static_cast<char>(combine(textCode, keyCode)));
    }
    return result;
}

} // namespace

namespace Samples {

QByteArray ScrambleBytes(const QByteArray& text, const QByteArray& key, const Yield& yield)
{
    // Example: text byte 200 with key byte 100 sums to 300, stored as 45; UnscrambleBytes takes 45
    // minus 100, that is -55, adds 255 and gets 200 back.
    return walk(text, key, yield, [](int t, int k) {
        const int sum = t + k;
        return sum > 255 ? sum - 255 : sum;
    });
}

QByteArray UnscrambleBytes(const QByteArray& text, const QByteArray& key, const Yield& yield)
{
    return walk(text, key, yield, [](int t, int k) {
        const int difference = t - k;
        return difference < 1 ? difference + 255 : difference;
    });
}

QString Scramble(const QString& text, const Yield& yield)
{
    // UTF-8 turns any character into bytes, and Latin-1 then gives each scrambled byte a character
    // of its own; Unscramble undoes the two steps in the opposite order.
    return QString::fromLatin1(ScrambleBytes(text.toUtf8(), keyBytes(), yield));
}

QString Unscramble(const QString& stored, const Yield& yield)
{
    return QString::fromUtf8(UnscrambleBytes(stored.toLatin1(), keyBytes(), yield));
}

QString folder(const QString& appFolder)
{
    return appFolder + Main::separator() + QStringLiteral("Samples") + Main::separator();
}

void Record(const QString& appFolder, const Yield& yield)
{
    const QString samples = folder(appFolder);
    QStringList paths;
    for (const QString& name : AddFolder::GetFolderFiles(samples, QStringLiteral("*.*")))
        paths << samples + name;
    Settings::SaveSetting(QString::fromLatin1(Settings::kSnapshot), Scramble(paths.join(QLatin1Char('|')), yield));
}

QStringList RecordedPaths(const Yield& yield)
{
    const QString stored = Settings::GetSetting(QString::fromLatin1(Settings::kSnapshot),
                                                QString::fromLatin1(Settings::kSnapshotLoadDefault));
    const QString list = Unscramble(stored, yield);
    // Splitting an empty string would give one empty path, so an empty unscrambled text yields an
    // empty list.
    return list.isEmpty() ? QStringList() : list.split(QLatin1Char('|'));
}

bool IsInList(const JobList& list, const QString& text)
{
    bool found = false;
    // Rows are numbered from 1 to count.
    for (int row = 1; row <= list.count(); ++row) {
        if (list.text(row) == text)
            found = true;
    }
    return found;
}

int Load(JobList& list, Prompts& prompts, const QString& appFolder, const std::function<void(const QUrl&)>& openUrl,
         const Yield& yield)
{
    const QStringList paths = RecordedPaths(yield);
    // Unscrambling yields once per byte and so lets events run; a close requested meanwhile ends
    // the load before the list is changed or the question is asked.
    if (Lifetime::stopRequested())
        return 0;
    int added = 0;
    for (const QString& path : paths) {
        // The existence check drops samples removed since recording, and the list check keeps a
        // second load from adding duplicates.
        if (Main::PathExists(path) && !IsInList(list, path)) {
            list.append(path);
            ++added;
        }
    }
    // Asked even when no row was added; without an openUrl the answer has no effect.
    if (prompts.question(QString::fromLatin1(kQuestion)) && openUrl)
        openUrl(QUrl::fromLocalFile(folder(appFolder)));
    return added;
}

QString helpText()
{
    return QStringLiteral("Questions? Please contact Team Brakvel at ") + QString::fromLatin1(AppInfo::kContactPage);
}

} // namespace Samples
