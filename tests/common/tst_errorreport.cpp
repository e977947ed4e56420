/*
 * Checks the window's error reports and the code that raises them. ErrorReport::text builds a
 * report from a description, a prefix, a procedure and a line number. Procedure runs numbered
 * statements; when one throws a VbError it hands the report to ScriptedPrompts and goes on with
 * the next statement. VbError maps a number to its standard description, and
 * AppInfo::deriveApplicationTitle shortens a product name to a title.
 */
#include "AppInfo.h"
#include "ErrorReport.h"
#include "Main.h"
#include "ScriptedPrompts.h"
#include "VbError.h"

#include <QTest>

class TestErrorReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportTextIsExact();
    void errorInLineIsReportedAndNextLineRuns();
    void helperErrorCarriesCallersLine();
    void failedTestRunsGuardedStatements();
    void standardDescriptions_data();
    void standardDescriptions();
    void applicationTitleDropsLastWord_data();
    void applicationTitleDropsLastWord();
};

void TestErrorReport::reportTextIsExact()
{
    // The layout is the description, CR LF, "in " with prefix and procedure, " at line " and the
    // number, then CR CR before a fixed closing sentence.
    const QString expected = QStringLiteral("File not found\r\nin Kestrum2021/08/31.Form1.PushButton3_Click at line 104"
                                            "\r\rPlease email screenshot of this message to "
                                            "support@brakvel.example");
    QCOMPARE(ErrorReport::text(QStringLiteral("File not found"), QString::fromLatin1(ErrorReport::kMainPrefix),
                               QStringLiteral("Form1.PushButton3_Click"), 104),
             expected);
    // For the folder-walk prefix only the middle part is checked, showing the same layout with the
    // other prefix.
    QVERIFY(ErrorReport::text(QStringLiteral("x"), QString::fromLatin1(ErrorReport::kFolderWalkPrefix),
                              QStringLiteral("AddFolder.GetSubDirectories2016"), 100)
                .contains(QStringLiteral("\r\nin Tarnwell2021/08/31.AddFolder.GetSubDirectories2016 at line 100\r\r")));
}

void TestErrorReport::errorInLineIsReportedAndNextLineRuns()
{
    ScriptedPrompts prompts;
    Procedure proc(prompts, QStringLiteral("Convert.Rar2Zip"));
    QStringList ran;
    // line returns true when its statement finishes and false when the statement threw a VbError.
    QVERIFY(proc.line(100, [&] { ran << QStringLiteral("100"); }));
    QVERIFY(!proc.line(102, [&] {
        ran << QStringLiteral("102");
        // The throw ends the statement's body, so "after throw" is never recorded, but the
        // procedure still runs statement 104 after it.
        throw VbError(VbError::PathFileAccessError);
        ran << QStringLiteral("after throw");
    }));
    QVERIFY(proc.line(104, [&] { ran << QStringLiteral("104"); }));
    QCOMPARE(ran, (QStringList{QStringLiteral("100"), QStringLiteral("102"), QStringLiteral("104")}));
    QCOMPARE(prompts.errorReports().size(), 1);
    QVERIFY(prompts.errorReports().first().startsWith(
        QStringLiteral("Path/File access error\r\nin Kestrum2021/08/31.Convert.Rar2Zip at line 102\r\r")));
    // lastLine is the number of the last statement run, not of the one that failed.
    QCOMPARE(proc.lastLine(), 104);
}

void TestErrorReport::helperErrorCarriesCallersLine()
{
    ScriptedPrompts prompts;
    Procedure proc(prompts, QStringLiteral("Form1.PushButton2_Click"));
    // GetExtension raises error 5 for a name without a dot; the report names the procedure and
    // statement number given to line, not anything inside Main.
    proc.line(176, [] { Main::GetExtension(QStringLiteral("archive"), true); });
    QCOMPARE(prompts.errorReports().size(), 1);
    QVERIFY(prompts.errorReports().first().startsWith(QStringLiteral(
        "Invalid procedure call or argument\r\nin Kestrum2021/08/31.Form1.PushButton2_Click at line 176\r\r")));
}

void TestErrorReport::failedTestRunsGuardedStatements()
{
    ScriptedPrompts prompts;
    Procedure proc(prompts, QStringLiteral("Form1.Form_Load"));
    // test returns true when its condition throws, so the guarded statements still run after an
    // error; otherwise it returns the condition's value, and only the throw makes a report.
    QVERIFY(proc.test(110, []() -> bool { throw VbError(VbError::TypeMismatch); }));
    QVERIFY(!proc.test(112, [] { return false; }));
    QVERIFY(proc.test(114, [] { return true; }));
    QCOMPARE(prompts.errorReports().size(), 1);
    QVERIFY(prompts.errorReports().first().startsWith(QStringLiteral("Type mismatch\r\n")));
}

void TestErrorReport::standardDescriptions_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("5") << 5 << "Invalid procedure call or argument";
    QTest::newRow("13") << 13 << "Type mismatch";
    QTest::newRow("53") << 53 << "File not found";
    QTest::newRow("70") << 70 << "Permission denied";
    QTest::newRow("75") << 75 << "Path/File access error";
    QTest::newRow("76") << 76 << "Path not found";
}

void TestErrorReport::standardDescriptions()
{
    QFETCH(int, number);
    QFETCH(QString, description);
    // A VbError built from a number keeps that number and takes its description from the table
    // these rows check.
    const VbError e(number);
    QCOMPARE(e.number(), number);
    QCOMPARE(e.description(), description);
}

void TestErrorReport::applicationTitleDropsLastWord_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    QTest::newRow("product") << "Ferrowick Quandel"
                             << "Ferrowick";
    QTest::newRow("one word") << "Ferrowick"
                              << "Ferrowick";
    // For this nine-word name the expected title keeps only the first seven words.
    QTest::newRow("long") << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"
                          << "Alpha Beta Gamma Delta Epsilon Zeta Eta";
}

void TestErrorReport::applicationTitleDropsLastWord()
{
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(AppInfo::deriveApplicationTitle(product), title);
}

QTEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
