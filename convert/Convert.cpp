#include "Convert.h"

#include "ArchiverProgress.h"
#include "Concurrent.h"
#include "LibarchiveSource.h"
#include "ReaderChoice.h"
#include "SevenZipDialect.h"
#include "SevenZipSource.h"
#include "StreamedConversion.h"
#include "Crc32.h"

#include "ErrorReport.h"
#include "FolderTree.h"
#include "LockedFolder.h"
#include "Main.h"
#include "NameLimit.h"
#include "NoReplaceRename.h"
#include "Passwords.h"
#include "RawNames.h"
#include "Shell32.h"
#include "VbError.h"
#include "TreeListing.h"
#include "WorkTree.h"
#include "Lifetime.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>

#include <sys/stat.h>
#include <unistd.h>

namespace Convert {

namespace {

// Names that the run never shows: the work folders inside the work root (a new one for every call, so
// nothing an earlier call left can reach a ZIP), and the private folder in the output folder that the ZIP
// is written into before it takes its name.
constexpr auto kWorkFolderPattern = "unpack-XXXXXX";
constexpr auto kWorkFolderPrefix = "unpack-";
constexpr int kMaxZipCandidates = 9999;
// The job's progress: unpacking takes it to the first share, packing to the second, reading back to the end.
constexpr double kUnpackedShare = 0.45;
constexpr double kPackedShare = 0.85;

const QStringList& commonSwitches()
{
    // No progress lines; messages in UTF-8 whatever the console; "*" and "?" in paths are plain characters.
    static const QStringList switches{QStringLiteral("-bd"), QStringLiteral("-sccUTF-8"), QStringLiteral("-spd")};
    return switches;
}

// For a run whose progress is read: percentages on standard error, every message on standard output.
QStringList withProgress(QStringList args)
{
    args.removeAll(QStringLiteral("-bd"));
    const qsizetype at = args.indexOf(QStringLiteral("--"));
    args.insert(at, QStringLiteral("-bse1"));
    args.insert(at, QStringLiteral("-bsp2"));
    return args;
}

// A bare "-p" is the empty password: an encrypted archive fails at once instead of asking. Without it the
// archiver asks, and reads the answer from its standard input.
QStringList passwordSwitch(bool withPassword)
{
    return withPassword ? QStringList{} : QStringList{QStringLiteral("-p")};
}

// The archiver's own prompt is in its output whenever it was handed a password.
QByteArray withoutPrompt(QByteArray output)
{
    return output.replace("Enter password:", "");
}

QString text(const char* reason)
{
    return QString::fromLatin1(reason);
}

// Names stay UTF-8 on disk and in the archiver's messages whatever the user's locale.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

QStringList ancestors(const QString& path)
{
    QStringList result;
    qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    while (at > 0) {
        result.append(path.left(at));
        at = path.lastIndexOf(QLatin1Char('/'), at - 1);
    }
    return result;
}

struct Signature
{
    qint64 size = -1;
    std::optional<quint32> crc;
    bool operator==(const Signature&) const = default;
};

QString describe(const QString& path, const Signature& s)
{
    return QStringLiteral("%1 (%2 bytes, CRC %3)")
        .arg(path)
        .arg(s.size)
        .arg(s.crc ? QString::number(*s.crc, 16).toUpper() : QStringLiteral("none"));
}

struct Tree
{
    QHash<QString, Signature> files;
    QHash<QString, Signature> links;
    QSet<QString> folders;

    void addAncestors(const QString& path)
    {
        for (const QString& folder : ancestors(path))
            folders.insert(folder);
    }
};

Signature linkSignature(const QString& workFolder, const QString& path)
{
    const QByteArray target = WorkTree::readLinkTarget(workFolder + QLatin1Char('/') + path);
    return {target.size(), crc32(target)};
}

Tree expectedTree(const Listing& source, const QString& workFolder)
{
    Tree tree;
    for (const ListedEntry& e : source.entries) {
        if (e.alternateStream)
            continue;
        tree.addAncestors(e.path);
        // A later entry of the same path replaces an earlier one, as it does when unpacked.
        tree.files.remove(e.path);
        tree.links.remove(e.path);
        if (e.symlink) {
            // The archive stores the target in its own form; the ZIP stores what was unpacked.
            tree.links.insert(e.path, linkSignature(workFolder, e.path));
        } else if (e.folder) {
            tree.folders.insert(e.path);
        } else {
            Signature s{e.size, e.crc};
            if (!e.copyOf.isEmpty() && tree.files.contains(e.copyOf))
                s = tree.files.value(e.copyOf);
            if (!e.copyOf.isEmpty() || !s.crc)
                s.crc = WorkTree::fileCrc32(workFolder + QLatin1Char('/') + e.path);
            tree.files.insert(e.path, s);
        }
    }
    return tree;
}

// Compares the ZIP's entries, one at a time as they are listed, with the tree expected, which it consumes:
// of the ZIP's listing it keeps nothing but the folders it names or implies.
class ZipCheck
{
public:
    explicit ZipCheck(Tree expected) : m_expected(std::move(expected)) {}

    void add(const ListedEntry& e)
    {
        // A folder already met had its own folders added then.
        for (qsizetype at = e.path.lastIndexOf(QLatin1Char('/')); at > 0; at = e.path.lastIndexOf(QLatin1Char('/'), at - 1)) {
            const QString folder = e.path.left(at);
            if (m_folders.contains(folder))
                break;
            m_folders.insert(folder);
        }
        if (e.symlink)
            take(m_expected.links, e.path, {e.size, e.crc}, QStringLiteral("link"));
        else if (e.folder)
            m_folders.insert(e.path);
        else
            take(m_expected.files, e.path, {e.size, e.crc}, QStringLiteral("file"));
    }

    // The first difference; empty when the ZIP held exactly what was expected.
    QString finish() const
    {
        if (!m_difference.isEmpty())
            return m_difference;
        if (!m_expected.files.isEmpty())
            return QStringLiteral("file missing: ") + m_expected.files.cbegin().key();
        if (!m_expected.links.isEmpty())
            return QStringLiteral("link missing: ") + m_expected.links.cbegin().key();
        for (const QString& folder : m_expected.folders) {
            if (!m_folders.contains(folder))
                return QStringLiteral("folder missing: ") + folder;
        }
        for (const QString& folder : m_folders) {
            if (!m_expected.folders.contains(folder))
                return QStringLiteral("folder not in the source: ") + folder;
        }
        return {};
    }

private:
    void take(QHash<QString, Signature>& expected, const QString& path, const Signature& found, const QString& kind)
    {
        if (!m_difference.isEmpty())
            return;
        const auto it = expected.constFind(path);
        if (it == expected.cend())
            m_difference = kind + QStringLiteral(" not in the source: ") + path;
        else if (*it != found)
            m_difference = kind + QStringLiteral(" differs: ") + describe(path, *it) + QStringLiteral(" became ") +
                           describe(path, found);
        else
            expected.erase(it);
    }

    Tree m_expected;
    QSet<QString> m_folders;
    QString m_difference;
};

QString createWorkFolder(const QString& root)
{
    QByteArray path = QFile::encodeName(root + QLatin1Char('/') + QLatin1String(kWorkFolderPattern));
    if (!::mkdtemp(path.data()))
        throw VbError::fromSystem(errno);
    return QFile::decodeName(path);
}

// A RAR archive that cannot be opened is damaged rather than something else.
bool hasRarSignature(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(6) == QByteArray("Rar!\x1a\x07", 6);
}

// The ZIP's own permission bits: the source's, without execution or special bits, so that a ZIP of a private
// archive (decrypted, even) is as private; owner-only when the source cannot be read any more.
quint16 zipFileMode(const QString& source)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(source).constData(), &info) != 0)
        return 0600;
    return quint16(info.st_mode & 0666);
}

// Writes the ZIP of the entries listed below sourceFolder on a thread of its own while this one keeps running
// events; a stop cancels the write. progress is told the share of the file data packed, on the calling thread.
Zip::Result writeZip(const QString& zipPath, const QList<Zip::Entry>& entries, const QString& sourceFolder,
                     Zip::Level level, quint16 fileMode, const std::function<void(double)>& progress)
{
    Zip::Options options;
    options.level = level;
    options.fileMode = fileMode;
    options.sourceFolder = Zip::localPath(sourceFolder);
    options.cancelled = [] { return Lifetime::stopRequested(); };
    Zip::Result result;
    std::atomic<int> shown{-1};
    QObject here; // what the writer's thread posts to; what it posted and this thread did not run dies with it
    options.progress = [&](qint64 done, qint64 total) {
        const int permille = total > 0 ? int(done * 1000 / total) : 1000;
        if (progress && shown.exchange(permille) != permille)
            QMetaObject::invokeMethod(&here, [&progress, permille] { progress(permille / 1000.0); }, Qt::QueuedConnection);
    };
    offThread([&] { result = Zip::write(zipPath, entries, options); });
    return result;
}

// Lists an archive with the archiver, reading the listing as it streams. Safe on any thread.
// With onEntry, the entries go there as they are read instead of into listing.
qint32 listArchive(const QString& program, const QStringList& args, const QString& folder, Listing& listing,
                   QByteArray& messages, const QByteArray& input = {},
                   std::function<void(ListedEntry&&)> onEntry = {}, QString* startError = nullptr)
{
    ListingReader reader;
    reader.onEntry = std::move(onEntry);
    // Listed as the entry source lists it (times in UTC), so that it can take this listing over.
    const qint32 code = Shell32::RunAndWait(program, args,
                                            {.windowStyle = 0,
                                             .workingDirectory = folder,
                                             .environment = SevenZip::environment(),
                                             .input = input,
                                             .onOutput = [&](const QByteArray& bytes) { reader.feed(bytes); },
                                             .startError = startError});
    listing = reader.finish();
    messages = reader.messages();
    return code;
}

QString withoutTrailingSeparators(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(Main::separator())))
        folder.chop(1);
    return folder;
}

} // namespace

QStringList listArguments(const QString& archive, bool withPassword)
{
    return QStringList{QStringLiteral("l"), QStringLiteral("-slt")} + passwordSwitch(withPassword) +
           commonSwitches() + QStringList{QStringLiteral("--"), archive};
}

QStringList unpackArguments(const QString& source, bool withPassword, const QStringList& names)
{
    return QStringList{QStringLiteral("x"), QStringLiteral("-y")} + passwordSwitch(withPassword) + commonSwitches() +
           QStringList{QStringLiteral("--"), source} + names;
}

QStringList failedEncryptedEntries(const QByteArray& archiverOutput, const QStringList& names)
{
    QStringList failed;
    const QString out = QString::fromUtf8(archiverOutput);
    for (QString line : out.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // "ERROR: Wrong password : NAME", "ERROR: Data Error in encrypted file. Wrong password? : NAME", ...
        if (!line.startsWith(QLatin1String("ERROR: ")) || !line.contains(QLatin1String("password"), Qt::CaseInsensitive))
            continue;
        const qsizetype at = line.indexOf(QLatin1String(" : "));
        if (at < 0)
            continue;
        const QString name = line.mid(at + 3);
        // Only names the archive really holds count; a message cannot add one.
        if (names.contains(name) && !failed.contains(name))
            failed.append(name);
    }
    return failed;
}

QStringList packArguments(const QString& zipPath)
{
    // Links stay links; names are marked UTF-8; modification times only (creation and access times of
    // the unpacked copies are not the archive's).
    return QStringList{QStringLiteral("a"),       QStringLiteral("-tzip"),   QStringLiteral("-snl"),
                       QStringLiteral("-mcu=on"), QStringLiteral("-mtm=on"), QStringLiteral("-mtc=off"),
                       QStringLiteral("-mta=off")} +
           commonSwitches() + QStringList{QStringLiteral("--"), zipPath, QStringLiteral(".")};
}

QStringList testArguments(const QString& archive, bool withPassword, const QStringList& names)
{
    return QStringList{QStringLiteral("t")} + passwordSwitch(withPassword) + commonSwitches() +
           QStringList{QStringLiteral("--"), archive} + names;
}

void protectLikeTheSource(QList<Zip::Entry>& entries, const QString& headerPassword,
                          const QHash<QString, QString>& passwordOf)
{
    for (Zip::Entry& e : entries) {
        if (e.kind != Zip::Kind::File)
            continue;
        // Names were encrypted: every file was. Otherwise only the files that were keep their password.
        const QString password = passwordOf.value(RawNames::decode(e.name), headerPassword);
        if (!password.isEmpty())
            e.password = password.toUtf8();
    }
}

QList<Zip::Entry> packEntries(const Listing& source, Zip::TreeListing tree)
{
    QList<Zip::Entry>& entries = tree.entries;
    // Each entry's place: where the source first names it (or a path below it), the rest after, as listed.
    QList<qsizetype> rank(entries.size(), std::numeric_limits<qsizetype>::max());
    {
        QHash<QByteArray, qsizetype> byPath;
        byPath.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QByteArray& name = entries.at(i).name;
            byPath.insert(name.endsWith('/') ? name.chopped(1) : name, i);
        }
        qsizetype next = 0;
        const auto take = [&](const QByteArray& path) {
            const auto it = byPath.constFind(path);
            if (it != byPath.cend() && rank.at(*it) == std::numeric_limits<qsizetype>::max())
                rank[*it] = next++;
        };
        for (const ListedEntry& e : source.entries) {
            if (e.alternateStream)
                continue;
            const QByteArray path = RawNames::encode(e.path);
            for (qsizetype at = path.indexOf('/'); at > 0; at = path.indexOf('/', at + 1))
                take(path.left(at));
            take(path);
        }
    }
    // Sorted in place, never a second list of a large tree.
    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return rank.at(a) < rank.at(b); });
    rank = {};
    // Applies the permutation cycle by cycle: the entry for place i is order[i].
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (order.at(i) < 0)
            continue;
        qsizetype place = i;
        Zip::Entry held = std::move(entries[i]);
        while (true) {
            const qsizetype from = order.at(place);
            order[place] = -1;
            if (from == i) {
                entries[place] = std::move(held);
                break;
            }
            entries[place] = std::move(entries[from]);
            place = from;
        }
    }
    return std::move(entries);
}

QString failureReason(const QByteArray& archiverOutput)
{
    const QString out = QString::fromUtf8(archiverOutput);
    const auto has = [&](const char* needle) { return out.contains(QLatin1String(needle), Qt::CaseInsensitive); };
    if (has("Wrong password") || has("Cannot open encrypted archive") || has("Data Error in encrypted file") ||
        has("Break signaled") || has("Enter password"))
        return text(Reason::kPassword);
    if (has("Dangerous link path"))
        return text(Reason::kUnsafe);
    if (has("Missing volume"))
        return text(Reason::kMissingVolume);
    if (has("Cannot open the file as archive") || has("Can not open the file as archive") || has("Is not archive"))
        return text(Reason::kNotArchive);
    if (has("No space left") || has("Disk quota") || has("errno=28 ") || has("errno=122 ") || has("errno=27 ") ||
        has("File too large"))
        return text(Reason::kCannotWriteWork);
    if (has("File name too long") || has("errno=36 "))
        return text(Reason::kPathTooLong);
    // A file system that takes UTF-8 names only.
    if (has("Invalid or incomplete multibyte") || has("errno=84 "))
        return text(Reason::kNotUtf8);
    return text(Reason::kDamaged);
}

Failure archiverFailure(const QByteArray& archiverOutput, qint32 exitCode)
{
    Failure failure{failureReason(archiverOutput), {}, 0, exitCode};
    // The archive's own verdicts need no system's words; any other failure may have come from a system call
    // ("System ERROR:" then "errno=N : words").
    for (const char* verdict : {Reason::kPassword, Reason::kUnsafe, Reason::kMissingVolume, Reason::kNotArchive}) {
        if (failure.what == text(verdict))
            return failure;
    }
    static const QRegularExpression systemError(QStringLiteral("errno=(\\d+) :"));
    const QRegularExpressionMatch match = systemError.match(QString::fromUtf8(archiverOutput));
    if (match.hasMatch())
        failure.systemError = match.captured(1).toInt();
    return failure;
}

QString listingMismatch(const Listing& source, const Listing& zip, const QString& workFolder)
{
    ZipCheck check(expectedTree(source, workFolder));
    for (const ListedEntry& e : zip.entries)
        check.add(e);
    return check.finish();
}

QString lengthProblem(const Listing& source, const QString& folder)
{
    const QByteArray root = QFile::encodeName(folder);
    const long nameMax = ::pathconf(root.constData(), _PC_NAME_MAX);
    const qsizetype longestName = nameMax > 0 ? qsizetype(nameMax) : NAME_MAX;
    for (const ListedEntry& e : source.entries) {
        const QByteArray path = RawNames::encode(e.path);
        for (const QByteArray& name : path.split('/')) {
            if (name.size() > longestName)
                return text(Reason::kNameTooLong);
        }
        // Later steps name every file by its full path, terminating zero included.
        if (root.size() + 1 + path.size() + 1 > PATH_MAX)
            return text(Reason::kPathTooLong);
    }
    return {};
}

bool isWorkFolderName(const QByteArray& name)
{
    return name.size() == qsizetype(qstrlen(kWorkFolderPattern)) && name.startsWith(kWorkFolderPrefix);
}

void removeStalePending(const QString& outputFolder)
{
    LockedFolder::removeStale(withoutTrailingSeparators(outputFolder), QLatin1String(kPendingFolderPrefix),
                              [](const QByteArray& name) { return name == kPendingZipName; });
}

QString zipCandidate(const QString& folder, const QString& base, int attempt, const QString& extension,
                     qsizetype longestName)
{
    const QByteArray suffix =
        QFile::encodeName(attempt <= 1 ? extension : QStringLiteral(" (%1)%2").arg(attempt).arg(extension));
    const QByteArray stem = NameLimit::cut(QFile::encodeName(base), longestName - suffix.size());
    return folder + QLatin1Char('/') + QFile::decodeName(stem + suffix);
}

Failure publishZip(const QString& pendingZip, const QString& outFolder, const QString& baseName,
                   const QString& extension, QString& zipPath)
{
    // One atomic move that fails on a taken name: a run racing for the same name takes the next one, and
    // nothing is ever copied over a name.
    const qsizetype longestName = NameLimit::longestName(outFolder);
    for (int attempt = 1; attempt <= kMaxZipCandidates; ++attempt) {
        const QString candidate = zipCandidate(outFolder, baseName, attempt, extension, longestName);
        const NoReplaceRename::Result moved = NoReplaceRename::move(pendingZip, candidate);
        if (moved.outcome == NoReplaceRename::Outcome::NameTaken)
            continue;
        if (moved.outcome != NoReplaceRename::Outcome::Done)
            return {text(Reason::kCannotWriteZip), candidate, moved.errorNumber};
        zipPath = candidate;
        return {};
    }
    return {text(Reason::kCannotWriteZip), outFolder};
}

Result Rar2Zip(const QString& source, const QString& outputFolder, const Staging& staging, Prompts& prompts)
{
    Procedure proc(prompts, QStringLiteral("Convert.Rar2Zip"));
    Result result;
    QString work;
    QString sourcePath;
    QString baseName;
    QString outFolder;
    QString program;
    Listing sourceListing;
    std::unique_ptr<LockedFolder> pending;
    QString pendingZip;
    // The password that opened the names, and the one that opened each encrypted file.
    QString headerPassword;
    QHash<QString, QString> passwordOf;
    // The ZIP's encrypted files: their CRC as the writer read them, and the files under each password.
    QHash<QString, quint32> encryptedCrc;
    QMap<QString, QStringList> zipPasswords;
    // What the ZIP must hold, read before the work tree goes; the tree's removal, under way while the ZIP is
    // read back.
    std::optional<ZipCheck> zipCheck;
    bool sourceRawNames = false;
    std::optional<Concurrent> removal;
    std::atomic<bool> workRemoved{false};

    // Shares of the job: unpacking, packing, reading back.
    const auto progressTo = [&](double from, double to) -> std::function<void(double)> {
        if (!staging.progress)
            return {};
        return [&staging, from, to](double share) { staging.progress(from + (to - from) * share); };
    };

    JobSteps steps(result, proc);
    const auto failWith = [&](const Failure& failure) { steps.fail(failure); };
    const auto step = [&](int line, const char* raisedReason, const std::function<void()>& body) {
        steps.run(line, raisedReason, body);
    };
    const auto fail = [&](const QString& reason) { failWith({reason}); };
    // The reason is set when the archiver's exit code means the job cannot go on, but not for a non-zero
    // one, which the caller explains.
    // startError: the system's words for a child that could not start.
    const auto checked = [&](qint32 code, const QString& startError = {}) -> qint32 {
        if (code == Shell32::kStopped) {
            result.stopped = true;
            fail(text(Reason::kStopped));
        } else if (code <= Shell32::kErrorBase + 0xFFFF && code >= Shell32::kErrorBase) {
            // The process layer words a failed start "<call>: <the system's words>"; the words are the reason.
            const QString words = startError.section(QStringLiteral(": "), -1);
            fail(words.isEmpty() ? text(Reason::kNoArchiver) : text(Reason::kNoArchiver) + QStringLiteral(": ") + words);
            throw VbError(code - Shell32::kErrorBase, code == Shell32::kProgramNotFound ? QString() : words);
        }
        return code;
    };
    // Runs the archiver in folder, with input on its standard input; with progress, its percentages go there.
    const auto runArchiverWith = [&](QStringList args, const QString& folder, QByteArray* output,
                                     const QByteArray& input, const std::function<void(double)>& progress = {}) {
        ArchiverProgress percentages;
        Shell32::RunOptions options{.windowStyle = 0,
                                    .output = output,
                                    .workingDirectory = folder,
                                    .environment = childEnvironment(),
                                    .input = input};
        if (progress) {
            args = withProgress(args);
            options.onError = [&](const QByteArray& bytes) {
                if (percentages.feed(bytes))
                    progress(percentages.percent() / 100.0);
            };
        }
        QString startError;
        options.startError = &startError;
        const qint32 code = Shell32::RunAndWait(program, args, options);
        return checked(code, startError);
    };
    const auto runArchiver = [&](const QStringList& args, const QString& folder, QByteArray* output,
                                 const std::function<void(double)>& progress = {}) {
        return runArchiverWith(args, folder, output, {}, progress);
    };
    // A password goes on the archiver's standard input, never into its arguments.
    const auto runWithPassword = [&](const QStringList& args, QByteArray* output, const QString& password,
                                     const std::function<void(double)>& progress = {}) {
        const qint32 code = runArchiverWith(args, work, output, password.toUtf8() + '\n', progress);
        *output = withoutPrompt(*output);
        return code;
    };
    const auto passwordFailure = [&](Passwords::Verdict verdict, const QByteArray& lastOutput) {
        if (verdict == Passwords::Verdict::Skipped)
            fail(text(Reason::kPassword));
        else if (verdict == Passwords::Verdict::WrongPassword)
            fail(text(Reason::kWrongPassword));
        else
            failWith(archiverFailure(lastOutput));
    };

    step(100, Reason::kDamaged, [&] { result = {}; });
    step(102, Reason::kCannotWriteWork, [&] {
        if (!QDir::isAbsolutePath(staging.workRoot) || !Main::IsFolder(staging.workRoot))
            throw VbError(VbError::PathNotFound);
    });
    step(104, Reason::kCannotWriteWork, [&] { work = createWorkFolder(withoutTrailingSeparators(staging.workRoot)); });
    step(106, Reason::kDamaged, [&] {
        sourcePath = QFileInfo(source).absoluteFilePath();
        baseName = Main::StripExtension(Main::GetFileName(source));
        program = staging.archiver;
        // Only looked at, never opened: opening a FIFO would wait for a writer.
        const QFileInfo info(sourcePath);
        if (!info.exists())
            fail(text(Reason::kNotFound));
        else if (!info.isFile()) // a folder, FIFO, socket or device
            fail(text(Reason::kNotRegular));
    });
    // The tar family, cpio, ISO images and compressed streams go entry for entry from libarchive into the ZIP.
    if (result.reason.isEmpty() && chooseReader(sourcePath) == ArchiveReader::Libarchive) {
        if (!FolderTree::remove(work))
            throw VbError(VbError::PathFileAccessError);
        const LibarchiveFormat format = LibarchiveSource::detect(sourcePath);
        // "photos.tar.gz" gives "photos.zip".
        if (format.compressed && baseName.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive))
            baseName.chop(4);
        const bool comic = staging.cbzForCbr && sourcePath.endsWith(QLatin1String(".cbr"), Qt::CaseInsensitive);
        const StreamedJob job{sourcePath, baseName, withoutTrailingSeparators(outputFolder),
                              QLatin1String(comic ? ".cbz" : ".zip"),
                              [sourcePath] { return std::make_unique<LibarchiveSource>(sourcePath); }};
        return convertStreamed(job, staging, proc);
    }
    step(108, Reason::kNotArchive, [&] {
        QByteArray output;
        qint32 code = 0;
        QString listError;
        code = listArchive(program, listArguments(sourcePath), work, sourceListing, output, {}, {}, &listError);
        code = checked(code, listError);
        if (!result.reason.isEmpty())
            return;
        if (code == 0)
            return;
        // Started from a later volume: what it holds is a fragment of the set.
        if (sourceListing.volumeIndex > 0)
            return fail(text(Reason::kMissingVolume));
        const QString reason = failureReason(output);
        if (reason == text(Reason::kPassword) && staging.passwords) {
            // The names are encrypted: nothing can be listed without the password.
            Listing opened;
            QByteArray lastOutput = output;
            const Passwords::Outcome found = staging.passwords->find(
                Main::GetFileName(sourcePath),
                [&](const QString& password) {
                    QByteArray out;
                    Listing withPassword;
                    QString listError;
                    qint32 listed = listArchive(program, listArguments(sourcePath, true), work, withPassword, out,
                                                password.toUtf8() + '\n', {}, &listError);
                    listed = checked(listed, listError);
                    out = withoutPrompt(out);
                    if (!result.reason.isEmpty())
                        return Passwords::Try::OtherFailure;
                    if (listed == 0) {
                        opened = std::move(withPassword);
                        return Passwords::Try::Opens;
                    }
                    lastOutput = out;
                    // RAR4 keeps no check of the password: wrong headers just read as garbage. What opened as
                    // encrypted without a password and fails with one took the wrong password.
                    return Passwords::Try::Wrong;
                },
                {}, &prompts);
            if (found.verdict == Passwords::Verdict::Found) {
                headerPassword = found.password;
                sourceListing = std::move(opened);
                result.namesWereEncrypted = true;
                return;
            }
            return passwordFailure(found.verdict, lastOutput);
        }
        Failure failure = archiverFailure(output, code);
        if (reason == text(Reason::kNotArchive) && hasRarSignature(sourcePath))
            failure.what = text(Reason::kDamaged);
        failWith(failure);
    });
    bool plain = false; // nothing in it is encrypted: it streams entry for entry into the ZIP
    step(110, Reason::kNotArchive, [&] {
        // Started from a later volume: what it holds is a fragment of the set.
        if (sourceListing.volumeIndex > 0)
            return fail(text(Reason::kMissingVolume));
        plain = headerPassword.isEmpty() &&
                std::none_of(sourceListing.entries.cbegin(), sourceListing.entries.cend(),
                             [](const ListedEntry& e) { return e.encrypted && !e.folder; });
        if (plain)
            return;
        for (const ListedEntry& e : sourceListing.entries) {
            if (WorkTree::isUnsafeArchivePath(e.path))
                return fail(text(Reason::kUnsafe));
        }
        // Unpacking would fail half-way, leaving a tree that names cannot reach.
        const QString tooLong = lengthProblem(sourceListing, work);
        if (!tooLong.isEmpty())
            fail(tooLong);
    });
    if (result.reason.isEmpty() && plain) {
        if (!FolderTree::remove(work))
            throw VbError(VbError::PathFileAccessError);
        const bool comic = staging.cbzForCbr && sourcePath.endsWith(QLatin1String(".cbr"), Qt::CaseInsensitive);
        const QString archiver = program;
        // The listing just read serves the first pass; a hard link's second pass lists again.
        auto listing = std::make_shared<std::optional<Listing>>(std::move(sourceListing));
        StreamedJob job{sourcePath, baseName, withoutTrailingSeparators(outputFolder), QLatin1String(comic ? ".cbz" : ".zip"),
                        [archiver, sourcePath, listing] {
                            SevenZipSource::Options options{archiver, sourcePath};
                            options.listing = std::exchange(*listing, std::nullopt);
                            return std::make_unique<SevenZipSource>(std::move(options));
                        }};
        // Progress follows the data against the listing's total.
        for (const ListedEntry& e : std::as_const((*listing)->entries))
            job.totalBytes += std::max<qint64>(0, e.size);
        return convertStreamed(job, staging, proc);
    }
    step(112, Reason::kCannotWriteZip, [&] {
        outFolder = withoutTrailingSeparators(outputFolder);
        if (!Main::IsFolder(outFolder))
            return fail(text(Reason::kCannotWriteZip));
        pending = std::make_unique<LockedFolder>(outFolder, QLatin1String(kPendingFolderPrefix));
        if (!pending->isValid())
            return failWith({text(Reason::kCannotWriteZip), outFolder, pending->error()});
        pendingZip = pending->path() + QLatin1Char('/') + QLatin1String(kPendingZipName);
    });
    step(118, Reason::kDamaged, [&] {
        QStringList encrypted;
        for (const ListedEntry& e : sourceListing.entries) {
            if (e.encrypted && !e.folder)
                encrypted.append(e.path);
        }
        const std::function<void(double)> unpackProgress = progressTo(0, kUnpackedShare);
        // Nobody to give a password: the unpack fails as needing one.
        if (!staging.passwords) {
            QByteArray output;
            const qint32 code = runArchiver(unpackArguments(sourcePath), work, &output, unpackProgress);
            if (code != 0)
                failWith(archiverFailure(output, code));
            return;
        }
        // Every password is tried on the files still closed; one archive may need several passwords.
        QStringList closed = encrypted;
        bool unpackedOnce = false;
        QByteArray lastOutput;
        const auto attempt = [&](const QString& password) {
            const QStringList names = unpackedOnce ? closed : QStringList{};
            QByteArray out;
            const qint32 code =
                runWithPassword(unpackArguments(sourcePath, true, names), &out, password, unpackProgress);
            if (!result.reason.isEmpty())
                return Passwords::Try::OtherFailure;
            lastOutput = out;
            const QStringList failed = code == 0 ? QStringList{} : failedEncryptedEntries(out, closed);
            if (code != 0 && failed.isEmpty())
                return Passwords::Try::OtherFailure;
            unpackedOnce = true;
            if (failed.size() == closed.size())
                return Passwords::Try::Wrong;
            for (const QString& name : std::as_const(closed)) {
                if (!failed.contains(name))
                    passwordOf.insert(name, password);
            }
            closed = failed;
            return Passwords::Try::Opens;
        };
        QStringList tried;
        if (!headerPassword.isEmpty()) {
            tried.append(headerPassword);
            if (attempt(headerPassword) == Passwords::Try::OtherFailure)
                return passwordFailure(Passwords::Verdict::OtherFailure, lastOutput);
        }
        while (!closed.isEmpty() && result.reason.isEmpty()) {
            // Asked again for each file that the passwords so far do not open.
            const QString name = closed.size() == encrypted.size()
                                     ? Main::GetFileName(sourcePath)
                                     : QStringLiteral("%1 (%2)").arg(Main::GetFileName(sourcePath), closed.first());
            const Passwords::Outcome found = staging.passwords->find(name, attempt, tried, &prompts);
            if (found.verdict != Passwords::Verdict::Found)
                return passwordFailure(found.verdict, lastOutput);
            tried.append(found.password);
        }
    });
    // Read once: checked, then packed in the source's order.
    QList<Zip::Entry> toPack;
    step(122, Reason::kUnsafe, [&] {
        bool safe = false;
        offThread([&] {
            // Anything but files, folders and links, or a folder that cannot be read, is unsafe as well.
            Zip::TreeListing tree = Zip::listTree(work);
            safe = tree.ok() && WorkTree::firstUnsafeEntry(work, tree.entries).isEmpty();
            if (!safe)
                return;
            toPack = packEntries(sourceListing, std::move(tree));
            // What the ZIP must hold, read from the checked tree; the source's entries then go, but for what
            // the checks still need of them.
            zipCheck.emplace(expectedTree(sourceListing, work));
            sourceRawNames = std::any_of(sourceListing.entries.cbegin(), sourceListing.entries.cend(),
                                         [](const ListedEntry& e) { return RawNames::hasRawBytes(e.path); });
            sourceListing.entries = {};
        });
        if (!safe)
            fail(text(Reason::kUnsafe));
    });
    step(124, Reason::kCannotWriteZip, [&] {
        // Held no longer than the write: an archive of many entries needs its memory for the checks.
        QList<Zip::Entry> entries = std::move(toPack);
        if (staging.keepEncryption)
            protectLikeTheSource(entries, headerPassword, passwordOf);
        const Zip::Result written = writeZip(pendingZip, entries, work, staging.compression, zipFileMode(sourcePath),
                                             progressTo(kUnpackedShare, kPackedShare));
        // The tree was read for the last time; from here on it goes while the ZIP is read back.
        if (written.ok())
            removal.emplace([&] { workRemoved = FolderTree::remove(work); });
        switch (written.error) {
        case Zip::Error::None:
            result.entries = entries.size();
            // The ZIP's listing cannot show an encrypted file's CRC (AE-2 keeps 0 there); the read-back's
            // authentication covers those files, the CRC the writer read covers the listing check.
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (written.written.at(i).encrypted) {
                    const QString path = RawNames::decode(entries.at(i).name);
                    encryptedCrc.insert(path, written.written.at(i).crc32);
                    zipPasswords[QString::fromUtf8(*entries.at(i).password)].append(path);
                }
            }
            return;
        case Zip::Error::Cancelled:
            result.stopped = true;
            return fail(text(Reason::kStopped));
        case Zip::Error::Read:
            return failWith({text(Reason::kCannotReadWork), {}, written.systemError});
        case Zip::Error::Entry:
            return fail(text(Reason::kUnsafe));
        case Zip::Error::Write:
            return failWith({text(Reason::kCannotWriteZip), pendingZip, written.systemError});
        }
    });
    // The ZIP's listing is read on a thread of its own while the reader tests it, each entry checked as it
    // comes.
    bool zipRawNames = false;
    qint32 zipListed = 0;
    QString zipListError;
    std::optional<Concurrent> zipLister;
    step(125, Reason::kDamaged, [&] {
        const QString root = withoutTrailingSeparators(staging.workRoot);
        zipLister.emplace([&, root] {
            Listing archive;
            QByteArray messages;
            zipListed = listArchive(program, listArguments(pendingZip), root, archive, messages, {},
                                    [&](ListedEntry&& e) {
                                        if (e.encrypted && !e.crc && encryptedCrc.contains(e.path))
                                            e.crc = encryptedCrc.value(e.path);
                                        zipRawNames = zipRawNames || RawNames::hasRawBytes(e.path);
                                        zipCheck->add(e);
                                    },
                                    &zipListError);
        });
        // An independent reader must take every entry before the ZIP is trusted.
        const std::function<void(double)> readBackProgress = progressTo(kPackedShare, 1);
        if (zipPasswords.isEmpty()) {
            const qint32 code = runArchiver(testArguments(pendingZip), root, nullptr, readBackProgress);
            if (result.reason.isEmpty() && code != 0)
                fail(text(Reason::kDamaged));
            return;
        }
        // Under each password, the files it protects; then the whole ZIP under the first, when it is the only one.
        for (auto it = zipPasswords.cbegin(); it != zipPasswords.cend() && result.reason.isEmpty(); ++it) {
            QByteArray output;
            const QStringList names = zipPasswords.size() == 1 ? QStringList{} : it.value();
            const qint32 code =
                runArchiverWith(testArguments(pendingZip, true, names), root, &output, it.key().toUtf8() + '\n',
                                readBackProgress);
            if (result.reason.isEmpty() && code != 0)
                fail(text(Reason::kDamaged));
        }
    });
    if (zipLister)
        zipLister->wait();
    step(126, Reason::kDamaged, [&] {
        const qint32 code = checked(zipListed, zipListError);
        if (!result.reason.isEmpty())
            return;
        if (code != 0)
            return fail(text(Reason::kCannotWriteZip));
        if (zipCheck->finish().isEmpty())
            return;
        // Names that are not UTF-8 are kept byte for byte; when they did not come through, they are the cause.
        fail(text(sourceRawNames || zipRawNames ? Reason::kNotUtf8 : Reason::kDamaged));
    });
    step(128, Reason::kCannotWriteZip, [&] {
        // A stop that came while the last checks ran, too late for them to notice, still leaves no ZIP.
        if (Lifetime::stopRequested()) {
            result.stopped = true;
            return fail(text(Reason::kStopped));
        }
        const bool comic = staging.cbzForCbr && sourcePath.endsWith(QLatin1String(".cbr"), Qt::CaseInsensitive);
        const QString zipExtension = QLatin1String(comic ? ".cbz" : ".zip");
        const Failure failure = publishZip(pendingZip, outFolder, baseName, zipExtension, result.zipPath);
        result.converted = !failure.failed();
        if (!result.converted)
            failWith(failure);
    });
    proc.line(144, [&] {
        // A folder that stays is reported; the next call unpacks into a new one anyway.
        const bool pendingGone = !pending || pending->remove();
        if (removal)
            removal->wait();
        const bool workGone = work.isEmpty() || (removal ? workRemoved.load() : FolderTree::remove(work));
        if (!pendingGone || !workGone)
            throw VbError(VbError::PathFileAccessError);
    });
    return result;
}

} // namespace Convert
