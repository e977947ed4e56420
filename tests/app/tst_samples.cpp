/*
 * Exercises Samples: a byte scrambling that hides a list of example archive paths, recording that
 * list into the per-user settings store, and loading it back into a job list. Before each test,
 * the isolated user store is cleared, Lifetime is reset, and a fresh temporary application folder
 * is made; makeSamples fills its Samples subfolder with small files. Record must run before Load
 * for Load to have anything to add. Load then appends each recorded path that still exists and is
 * not already listed, asks whether to open the sample folder through the scripted prompts, and
 * passes that folder's URL to m_open when the answer is yes.
 */
#include "AppTestSupport.h"
#include "JobList.h"
#include "Lifetime.h"
#include "Samples.h"
#include "ScriptedPrompts.h"
#include "Settings.h"

#include <QFile>
#include <QTest>
#include <QUrl>

namespace {

// As the store and the user see them, not as the code spells them.
const QString kSnapshot = QStringLiteral("Snapshot");
// The exact question text Load asks with; the tests compare it in full.
const QString kQuestion = QStringLiteral("Would you like this software to open the folder where these sample files "
                                         "are stored (so that you can view them before working with them)?");

// A job list kept in memory. Rows are numbered from 1, so each row number is shifted down by one
// to index the list.
class RowList : public JobList
{
public:
    QStringList rows;
    void append(const QString& path) override { rows << path; }
    int count() const override { return int(rows.size()); }
    // value() gives an empty string for a row out of range.
    QString text(int row) const override { return rows.value(row - 1); }
    void remove(int row) override { rows.removeAt(row - 1); }
    void clear() override { rows.clear(); }
};

// Builds bytes from integer codes so tests can write values above 127 as plain numbers.
QByteArray bytes(std::initializer_list<int> codes)
{
    QByteArray result;
    for (int c : codes)
        result.append(static_cast<char>(c));
    return result;
}

void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the file's existence matters to these tests.
    file.write("Rar!");
}

} // namespace

class TestSamples : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void scrambleTable_data();
    void scrambleTable();
    void roundTrip_data();
    void roundTrip();

    void recordWithNoneOrTwoExamples_data();
    void recordWithNoneOrTwoExamples();

    void recordsTheExamplesInNameOrder();
    void loadTwiceAddsOnce();
    void loadSkipsDeletedAndComparesExactText();
    void loadWithoutRecordingStillAsks();
    void yesOpensSampleFolder();
    void closingDuringLoadAbandonsIt();
    void helpText();

private:
    QString makeSamples(const QStringList& names);

    IsolatedUser m_user;
    std::unique_ptr<QTemporaryDir> m_appFolder;
    QList<QUrl> m_opened;
    // Collects each URL that Load passes to it, so tests can check what it asked to open.
    std::function<void(const QUrl&)> m_open = [this](const QUrl& url) { m_opened << url; };
};

void TestSamples::init()
{
    // Lifetime is reset so a stop requested in closingDuringLoadAbandonsIt does not carry into
    // later tests.
    IsolatedUser::clear();
    Lifetime::resetForTests();
    // A new folder for each test keeps sample files from one test out of the next.
    m_appFolder = std::make_unique<QTemporaryDir>();
    m_opened.clear();
}

QString TestSamples::makeSamples(const QStringList& names)
{
    // The folder ends in a separator, so file names are appended directly; yesOpensSampleFolder
    // expects it to be the application path plus "/Samples/".
    const QString folder = Samples::folder(m_appFolder->path());
    QDir().mkpath(folder);
    for (const QString& name : names)
        touch(folder + name);
    return folder;
}

void TestSamples::scrambleTable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("scrambled");
    // Each text byte is added to the key byte at the same position, and 255 is taken off a sum
    // above 255: 200 + 100 = 300, and 300 - 255 = 45.
    QTest::newRow("sum over 255 loses 255") << bytes({200}) << bytes({100}) << bytes({45});
    // 155 + 100 = 255 is kept as it is rather than wrapped to 0, so no zero byte is produced.
    QTest::newRow("sum of exactly 255 stays") << bytes({155}) << bytes({100}) << bytes({255});
    // 255 + 255 = 510, and 510 - 255 = 255. Unscrambling gives 255 - 255 = 0, which becomes 255
    // again.
    QTest::newRow("difference of 0 becomes 255") << bytes({255}) << bytes({255}) << bytes({255});
    // The key repeats: 1+10, 2+20, 3+10, 4+20, 5+10.
    QTest::newRow("key repeats") << bytes({1, 2, 3, 4, 5}) << bytes({10, 20}) << bytes({11, 22, 13, 24, 15});
    QTest::newRow("lanterns") << QByteArray("AB") << QByteArray("lanterns") << bytes({65 + 108, 66 + 97});
}

void TestSamples::scrambleTable()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, scrambled);
    QCOMPARE(Samples::ScrambleBytes(text, key), scrambled);
    // A difference of exactly 0 only arises from a 255 sum, so unscrambling gives 255 back.
    QCOMPARE(Samples::UnscrambleBytes(scrambled, key), text);
}

void TestSamples::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("plain path") << QStringLiteral("/opt/app/Samples/Backup.rar|/opt/app/Samples/Backup.r00");
    QTest::newRow("non-Latin path") << QStringLiteral("/home/анна/Образцы/写真 ✓ ÿ.part01.rar");
}

void TestSamples::roundTrip()
{
    QFETCH(QString, text);
    int yields = 0;
    // The callback runs once per scrambled byte, as the comparison of yields with stored.size()
    // shows.
    const QString stored = Samples::Scramble(text, [&] { ++yields; });
    // Text is encoded as UTF-8 first and each byte becomes one QChar, so a Cyrillic or CJK
    // character takes two or three characters in stored.
    QCOMPARE(stored.size(), text.toUtf8().size());
    QCOMPARE(yields, stored.size());
    // The no-zero rule of the byte table keeps every character between 1 and 255, so the text can
    // go through the settings store.
    QVERIFY(!stored.contains(QChar(0)));
    for (const QChar c : stored)
        QVERIFY(c.unicode() <= 255);
    if (!text.isEmpty())
        QVERIFY(stored != text);
    QCOMPARE(Samples::Unscramble(stored), text);

    // Through the settings store and back.
    IsolatedUser::put(kSnapshot, stored);
    QCOMPARE(Samples::Unscramble(Settings::GetSetting(kSnapshot)), text);
}

void TestSamples::recordWithNoneOrTwoExamples_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("empty folder") << QStringList();
    QTest::newRow("two examples") << QStringList{QStringLiteral("a.rar"), QStringLiteral("b c.part01.rar")};
}

void TestSamples::recordWithNoneOrTwoExamples()
{
    QFETCH(QStringList, names);
    const QString folder = makeSamples(names);
    Samples::Record(m_appFolder->path());

    // A key is written even for an empty folder, and it holds an empty list.
    QVERIFY(IsolatedUser::has(kSnapshot));
    const QString list = Samples::Unscramble(IsolatedUser::stored(kSnapshot));
    if (names.isEmpty()) {
        QCOMPARE(list, QString());
        return;
    }
    // Paths are joined with '|' and have no trailing separator, so two paths give exactly one '|'.
    QCOMPARE(list.count(QLatin1Char('|')), 1);
    QVERIFY(!list.endsWith(QLatin1Char('|')));
    QStringList paths = list.split(QLatin1Char('|'));
    paths.sort();
    QCOMPARE(paths, (QStringList{folder + names[0], folder + names[1]}));
    // RecordedPaths returns the paths in stored order, without sorting.
    QCOMPARE(Samples::RecordedPaths(), list.split(QLatin1Char('|')));
}

void TestSamples::recordsTheExamplesInNameOrder()
{
    // The installed examples, made in an order of their own: a set's volumes come together and in order.
    const QString folder = makeSamples({QStringLiteral("Comic Pack.part02.rar"), QStringLiteral("Backup.r01"),
                                        QStringLiteral("Holiday Photos.rar"), QStringLiteral("Backup.rar"),
                                        QStringLiteral("Comic Pack.part03.rar"), QStringLiteral("Backup.r00"),
                                        QStringLiteral("Comic Pack.part01.rar")});
    Samples::Record(m_appFolder->path());
    QStringList expected;
    // Sorted by file name: Backup.r00 and Backup.r01 come before Backup.rar because '0' sorts
    // before 'a'.
    for (const char* name : {"Backup.r00", "Backup.r01", "Backup.rar", "Comic Pack.part01.rar", "Comic Pack.part02.rar",
                             "Comic Pack.part03.rar", "Holiday Photos.rar"})
        expected.append(folder + QString::fromLatin1(name));
    QCOMPARE(Samples::Unscramble(IsolatedUser::stored(kSnapshot)), expected.join(QLatin1Char('|')));

    RowList list;
    ScriptedPrompts prompts;
    prompts.answerQuestion(false);
    // Load adds the paths in the order they were recorded.
    Samples::Load(list, prompts, m_appFolder->path(), m_open);
    QCOMPARE(list.rows, expected);
}

void TestSamples::loadTwiceAddsOnce()
{
    makeSamples({QStringLiteral("one.rar"), QStringLiteral("two.rar")});
    Samples::Record(m_appFolder->path());
    RowList list;
    // A row that was already in the list stays first; Load only appends.
    list.append(QStringLiteral("/elsewhere/x.rar"));
    ScriptedPrompts prompts;
    prompts.answerQuestion(false);
    // One answer for each of the two Load calls, since each call asks the question once.
    prompts.answerQuestion(false);

    QCOMPARE(Samples::Load(list, prompts, m_appFolder->path(), m_open), 2);
    // The second Load adds nothing because both paths are already listed, yet it still asks.
    QCOMPARE(Samples::Load(list, prompts, m_appFolder->path(), m_open), 0);

    QCOMPARE(list.rows.size(), 3);
    QCOMPARE(list.rows.first(), QStringLiteral("/elsewhere/x.rar"));
    QCOMPARE(prompts.texts(ScriptedPrompts::Kind::Question), QStringList(2, kQuestion));
    QVERIFY(m_opened.isEmpty());
}

void TestSamples::loadSkipsDeletedAndComparesExactText()
{
    const QString folder = makeSamples({QStringLiteral("kept.rar"), QStringLiteral("gone.rar")});
    Samples::Record(m_appFolder->path());
    QVERIFY(QFile::remove(folder + QStringLiteral("gone.rar")));
    RowList list;
    // The same path in upper case counts as different text, so the kept file is still added.
    list.append((folder + QStringLiteral("kept.rar")).toUpper());
    ScriptedPrompts prompts;
    prompts.answerQuestion(false);

    Samples::Load(list, prompts, m_appFolder->path(), m_open);

    QCOMPARE(list.rows,
             (QStringList{(folder + QStringLiteral("kept.rar")).toUpper(), folder + QStringLiteral("kept.rar")}));
    // A deleted file is skipped without any notice: the question is the only prompt shown.
    QCOMPARE(prompts.shown().size(), 1);
}

void TestSamples::loadWithoutRecordingStillAsks()
{
    RowList list;
    ScriptedPrompts prompts;
    prompts.answerQuestion(false);
    QCOMPARE(Samples::Load(list, prompts, m_appFolder->path(), m_open), 0);
    QVERIFY(list.rows.isEmpty());
    QCOMPARE(prompts.texts(ScriptedPrompts::Kind::Question).size(), 1);
}

void TestSamples::yesOpensSampleFolder()
{
    RowList list;
    ScriptedPrompts prompts;
    prompts.answerQuestion(true);
    Samples::Load(list, prompts, m_appFolder->path(), m_open);
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_appFolder->path() + QStringLiteral("/Samples/"))});
}

void TestSamples::closingDuringLoadAbandonsIt()
{
    makeSamples({QStringLiteral("one.rar")});
    Samples::Record(m_appFolder->path());
    RowList list;
    ScriptedPrompts prompts; // no answer scripted: a question would fail the test
    // The extra callback requests a stop while Load runs. Load then adds nothing and shows no
    // prompt, so the missing scripted answer is never used.
    Samples::Load(list, prompts, m_appFolder->path(), m_open, [] { Lifetime::requestStop(); });
    QVERIFY(list.rows.isEmpty());
    QVERIFY(prompts.shown().isEmpty());
}

void TestSamples::helpText()
{
    QCOMPARE(Samples::helpText(), QStringLiteral("Questions? Please contact Team Brakvel at "
                                                 "https://www.brakvel.example/contact"));
}

QTEST_GUILESS_MAIN(TestSamples)
#include "tst_samples.moc"
