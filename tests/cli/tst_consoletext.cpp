// The console's text helpers: raw names, names shown on a terminal, JSON strings of the report, and the
// plain sentence that replaces the window's error report.
#include "ConsolePrompts.h"
#include "ConsoleRunView.h"
#include "ConsoleText.h"
#include "ConversionRun.h"
#include "ErrorReport.h"
#include "RawNames.h"
#include "ReportLine.h"

#include <QTest>

namespace {

// "{e9}" stands for RawName's escape of the byte 0xE9 (a lone surrogate, which no literal may hold).
QString withBytes(const QString& text)
{
    // Turns each "{xx}" in the text into the single code unit 0xDC00 plus the hex byte xx, and
    // copies every other character unchanged, so rows can name escaped bytes in readable literals.
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bound check keeps at(i + 3) in range; a '{' with fewer than three characters after
        // it is copied as plain text.
        if (text.at(i) == QLatin1Char('{') && i + 3 < text.size() && text.at(i + 3) == QLatin1Char('}')) {
            // For "{e9}", mid(i + 1, 2) is "e9", which parses to 0xE9, and 0xDC00 + 0xE9 gives
            // U+DCE9.
            result += QChar(char16_t(0xDC00 + text.mid(i + 1, 2).toUInt(nullptr, 16)));
            // Together with the loop's ++i, this moves past all four characters of "{xx}".
            i += 3;
        } else {
            result += text.at(i);
        }
    }
    return result;
}

} // namespace

// Each test slot is driven by the rows of the _data slot with the same name; QFETCH reads a row's
// columns by name.
class TestConsoleText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawName_data();
    void rawName();
    void shown_data();
    void shown();
    void jsonString_data();
    void jsonString();
    void plainSentence_data();
    void plainSentence();
};

// The faithful column is true only when every byte decoded as valid UTF-8; any byte that did not
// is kept as an escape of its own.
void TestConsoleText::rawName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("faithful");
    QTest::newRow("ASCII") << QByteArray("dir/a.rar") << QStringLiteral("dir/a.rar") << true;
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                         "e \xf0\x9f\x93\x9a.rar")
                           << QStringLiteral("Grüße 📚.rar") << true;
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.rar") << withBytes(QStringLiteral("caf{e9}.rar")) << false;
    // Overlong forms, encoded surrogates, cut sequences and code points past U+10FFFF are each
    // escaped byte by byte rather than decoded.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                  "b")
                                    << withBytes(QStringLiteral("a{c0}{af}b")) << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << withBytes(QStringLiteral("{ed}{a0}{80}"))
                                       << false;
    QTest::newRow("cut sequence") << QByteArray("x\xe2\x82") << withBytes(QStringLiteral("x{e2}{82}")) << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << withBytes(QStringLiteral("{f4}{90}{80}{80}"))
                                   << false;
    // Only the bad 0xFF byte is escaped; the valid pair after it still decodes to "é".
    QTest::newRow("0xFF then UTF-8") << QByteArray("\xff\xc3\xa9") << withBytes(QStringLiteral("{ff}é")) << false;
}

// Decoding and then encoding must give back the exact bytes, including the escaped ones;
// hasRawBytes is true exactly when a row is not faithful.
void TestConsoleText::rawName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, faithful);
    QCOMPARE(RawNames::decode(bytes), name);
    QCOMPARE(RawNames::encode(name), bytes);
    QCOMPARE(!RawNames::hasRawBytes(name), faithful);
}

void TestConsoleText::shown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Grüße 📚.rar") << QStringLiteral("Grüße 📚.rar");
    QTest::newRow("escape sequence") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a\\e[2Jb");
    QTest::newRow("line break and return") << QStringLiteral("a\nb\rc\td") << QStringLiteral("a\\nb\\rc\\td");
    QTest::newRow("bell and DEL") << QStringLiteral("a\x07\x7f") << QStringLiteral("a\\x07\\x7f");
    QTest::newRow("C1 control") << QStringLiteral("a\u009bb") << QStringLiteral("a\\u009bb");
    QTest::newRow("byte that is not UTF-8") << withBytes(QStringLiteral("caf{e9}")) << QStringLiteral("caf\\xe9");
    QTest::newRow("bidirectional override") << QStringLiteral("a\u202Egpj.rar") << QStringLiteral("a\\u202egpj.rar");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
    // The backslash is doubled, so a real "\xe9" in a name cannot be mistaken for the display of
    // an escaped byte.
    QTest::newRow("backslash") << QStringLiteral("a\\xe9") << QStringLiteral("a\\\\xe9");
}

void TestConsoleText::shown()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(ConsoleText::shown(name), shown);
}

void TestConsoleText::jsonString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QStringLiteral("a b.rar") << QByteArray("\"a b.rar\"");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("controls") << QStringLiteral("\n\x1b\x7f") << QByteArray("\"\\n\\u001b\\u007f\"");
    QTest::newRow("UTF-8 stays") << QStringLiteral("é📚") << QByteArray("\"\xc3\xa9\xf0\x9f\x93\x9a\"");
    QTest::newRow("byte that is not UTF-8")
        << withBytes(QStringLiteral("caf{e9}.rar")) << QByteArray("\"caf\\udce9.rar\"");
}

void TestConsoleText::jsonString()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    QCOMPARE(ReportLine::string(text), json);
}

// The step picks the trailing clause; for RemoveWorkRoot the description is left as it is.
void TestConsoleText::plainSentence_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<FailureStep>("step");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("work root") << "No space left on device" << FailureStep::CreateWorkRoot
                               << "No space left on device while creating the work folder.";
    QTest::newRow("archiver") << "Permission denied" << FailureStep::StageArchiver
                              << "Permission denied while writing the archiver into the work folder.";
    QTest::newRow("another step of the run") << "Path not found." << FailureStep::RemoveWorkRoot << "Path not found.";
    QTest::newRow("conversion") << "File not found" << FailureStep::ListSource
                                << "File not found while converting an archive.";
    QTest::newRow("folder walk") << "Path/File access error" << FailureStep::SearchFolder
                                 << "Path/File access error while searching a folder.";
}

void TestConsoleText::plainSentence()
{
    QFETCH(QString, description);
    QFETCH(FailureStep, step);
    QFETCH(QString, sentence);
    // The facts alone decide; the report's text and where it places the error play no part.
    QCOMPARE(ConsolePrompts::plainSentence(
                 {description, QStringLiteral("Elsewhere.Unrelated"), 1, QStringLiteral("unrelated text"), step}),
             sentence);
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestConsoleText)
#include "tst_consoletext.moc"
