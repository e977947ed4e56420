/*
 * Checks Settings: turning stored text into a boolean, reading and writing text values in the
 * isolated per-user store, and choosing the default output folder. init clears the store before
 * each test so values from one test do not reach the next. toBoolean accepts True and False in any
 * letter case with blanks around them, and numbers, where zero is false and anything else true;
 * any other text throws VbError 13, "Type mismatch".
 */
#include "AppTestSupport.h"
#include "Settings.h"
#include "VbError.h"

#include <QFileInfo>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { IsolatedUser::clear(); }

    void textToBoolean_data();
    void textToBoolean();
    void nonBooleanTextIsTypeMismatch_data();
    void nonBooleanTextIsTypeMismatch();
    void valuesAreTextsInBrakvelSection();
    void defaultOutputDirectory_data();
    void defaultOutputDirectory();

private:
    IsolatedUser m_user;
};

void TestSettings::textToBoolean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << "True" << true;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("upper case") << "TRUE" << true;
    QTest::newRow("mixed case") << "fAlSe" << false;
    // Blanks around the word are ignored before matching.
    QTest::newRow("blanks around") << " True " << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("one") << "1" << true;
    // Any non-zero number is true, negative or fractional alike.
    QTest::newRow("minus one") << "-1" << true;
    QTest::newRow("fraction") << "0.5" << true;
    // Zero is judged by its numeric value, so "0.00" is false like "0".
    QTest::newRow("zero with decimals") << "0.00" << false;
}

void TestSettings::textToBoolean()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(Settings::toBoolean(text), expected);
}

void TestSettings::nonBooleanTextIsTypeMismatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("yes") << "yes";
    QTest::newRow("empty") << "";
    // The whole text must be a number; a trailing letter makes it fail.
    QTest::newRow("number with suffix") << "1x";
    // "nan" is rejected even though some number parsers accept it.
    QTest::newRow("not a number") << "nan";
    // The word must match exactly; containing True is not enough.
    QTest::newRow("word containing True") << "Trueish";
}

void TestSettings::nonBooleanTextIsTypeMismatch()
{
    QFETCH(QString, text);
    try {
        Settings::toBoolean(text);
        QFAIL("no error raised");
    } catch (const VbError& e) {
        QCOMPARE(e.number(), 13);
        QCOMPARE(e.description(), QStringLiteral("Type mismatch"));
    }
}

void TestSettings::valuesAreTextsInBrakvelSection()
{
    // A key that was never saved gives back the default passed in.
    QCOMPARE(Settings::GetSetting(QStringLiteral("Extension"), QStringLiteral("rar")), QStringLiteral("rar"));
    Settings::SaveSetting(QStringLiteral("Output Directory"), QStringLiteral("/data/out/"));
    Settings::SaveSetting(QStringLiteral("Option1"), Settings::booleanText(false));
    QCOMPARE(IsolatedUser::stored(QStringLiteral("Output Directory")), QStringLiteral("/data/out/"));
    QCOMPARE(IsolatedUser::stored(QStringLiteral("Option1")), QStringLiteral("False"));
    // A stored value wins over the default, even when the default is a valid boolean text.
    QCOMPARE(Settings::GetSetting(QStringLiteral("Option1"), QStringLiteral("1")), QStringLiteral("False"));
    // An empty text is a value, not an absent key.
    Settings::SaveSetting(QStringLiteral("Snapshot"), QString());
    QCOMPARE(Settings::GetSetting(QStringLiteral("Snapshot"), QStringLiteral("False")), QString());
    // The store lives in the redirected per-user folder, named for the maker.
    QVERIFY(QFileInfo(IsolatedUser::store().fileName()).fileName().startsWith(QStringLiteral("Brakvel")));
    QVERIFY(IsolatedUser::store().fileName().startsWith(m_user.home()));
}

void TestSettings::defaultOutputDirectory_data()
{
    QTest::addColumn<bool>("desktopExists");
    QTest::newRow("Desktop folder") << true;
    QTest::newRow("no Desktop folder") << false;
}

void TestSettings::defaultOutputDirectory()
{
    QFETCH(bool, desktopExists);
    m_user.setDesktop(desktopExists);
    // A trailing slash is added in both cases; with no Desktop folder the home folder is used
    // instead.
    const QString expected = (desktopExists ? m_user.desktop() : m_user.home()) + QLatin1Char('/');
    QCOMPARE(Settings::defaultOutputDirectory(), expected);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
