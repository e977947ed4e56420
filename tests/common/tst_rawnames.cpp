/*
 * Checks that RawNames::decode turns any byte string into text that RawNames::encode turns back
 * into the same bytes. Valid UTF-8 decodes to its usual text and is not flagged. Bytes that are
 * not valid UTF-8 are kept in the text in a form hasRawBytes reports. distinctBytesStayDistinct
 * checks that different byte names never share a text.
 */
#include "RawNames.h"

#include <QSet>
#include <QTest>

class TestRawNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void distinctBytesStayDistinct();
};

void TestRawNames::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("text"); // what it reads as, when valid
    QTest::newRow("ASCII") << QByteArray("docs/readme.txt") << false << QStringLiteral("docs/readme.txt");
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                         "e \xe5\x90\x8d \xf0\x9f\x98\x80")
                           << false << QStringLiteral("Grüße 名 😀");
    // Rows flagged raw leave text empty, since only the round trip and the flag are checked for
    // them.
    QTest::newRow("code page 437") << QByteArray("\x81"
                                                 "ber/f\xe9.txt")
                                   << true << QString();
    QTest::newRow("cut sequence") << QByteArray("a\xc3") << true << QString();
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << true << QString();
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80") << true << QString();
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << true << QString();
    // A real character whose second half lies in the range used for kept bytes.
    QTest::newRow("pair ending in DC80") << QByteArray("\xf0\x9f\x92\x80") << false << QStringLiteral("💀");
    // The same four bytes plus one stray byte: a kept byte following a real pair must still count
    // as raw.
    QTest::newRow("kept byte after a pair") << QByteArray("\xf0\x9f\x92\x80\x80") << true << QString();
    // An empty name decodes to empty text with no raw bytes.
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void TestRawNames::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, raw);
    QFETCH(QString, text);
    const QString decoded = RawNames::decode(bytes);
    QCOMPARE(RawNames::encode(decoded), bytes);
    QCOMPARE(RawNames::hasRawBytes(decoded), raw);
    if (!raw) {
        QCOMPARE(decoded, text);
        // For valid names, encoding the plain text gives its UTF-8, so a name given as ordinary
        // text encodes like any other.
        QCOMPARE(RawNames::encode(text), text.toUtf8());
    }
}

void TestRawNames::distinctBytesStayDistinct()
{
    // Lossy decoding would give all of these the same text.
    const QList<QByteArray> names{"\x81.txt", "\x82.txt", "\xff.txt", "\xef\xbf\xbd.txt", "\xed\xb2\x81.txt"};
    QSet<QString> texts;
    for (const QByteArray& name : names)
        texts.insert(RawNames::decode(name));
    // The set is as large as the list only when no two names decode to the same text.
    QCOMPARE(texts.size(), names.size());
}

QTEST_GUILESS_MAIN(TestRawNames)
#include "tst_rawnames.moc"
