#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class JobList;
class Prompts;
class QUrl;

// The example archives installed in "Samples" beside the executable: the list recorded on the first start
// (scrambled, under "Snapshot"), loading it into the job list, and the help text.
namespace Samples {

inline constexpr auto kKey = "lanterns";
inline constexpr auto kQuestion = "Would you like this software to open the folder where these sample files are stored "
                                  "(so that you can view them before working with them)?";

// Lets window events run; called once per byte by the scrambling below.
using Yield = std::function<void()>;

// Each byte plus the key byte, 255 taken off a sum above 255; the result never holds a 0.
QByteArray ScrambleBytes(const QByteArray& text, const QByteArray& key, const Yield& yield = {});
// Each byte minus the key byte, 255 added to a difference below 1.
QByteArray UnscrambleBytes(const QByteArray& text, const QByteArray& key, const Yield& yield = {});

// Works on the UTF-8 bytes of text; the result holds one character per scrambled byte (its Latin-1 reading),
// so that any path survives the settings store.
QString Scramble(const QString& text, const Yield& yield = {});
QString Unscramble(const QString& stored, const Yield& yield = {});

// appFolder + "/Samples/"
QString folder(const QString& appFolder);

// Lists the sample folder and stores the scrambled list of full paths, joined by "|", under "Snapshot"
// (also when empty, which leaves the recording to the next start).
void Record(const QString& appFolder, const Yield& yield = {});

// The recorded paths ("Snapshot" read with its loading default), in recorded order.
QStringList RecordedPaths(const Yield& yield = {});

// True when some row holds exactly this text (letter case included).
bool IsInList(const JobList& list, const QString& text);

// Appends every recorded sample that exists and is not yet in the list, then asks whether to open the sample
// folder and on Yes hands it to openUrl. Returns the number of rows added. Stops without asking when the
// application is closing.
int Load(JobList& list, Prompts& prompts, const QString& appFolder, const std::function<void(const QUrl&)>& openUrl,
         const Yield& yield = {});

// The text of the Help button.
QString helpText();

} // namespace Samples
