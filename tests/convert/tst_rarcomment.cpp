/*
 * Checks RarComment::read in three ways: on RAR 4 archives written by rarfixture::writeRar and
 * then patched byte by byte, on real archives from the corpus folder, and alongside
 * Rar4Headers::fileNames on the same patched files. Each crafted row writes a one-file archive
 * whose comment sits either in the main header or in a CMT service block. It runs the row's Change
 * on the bytes, writes them back, and compares the comment's kind and text. fixCrc lets a row
 * alter one field yet keep the header's CRC right, so the reader meets only the intended fault.
 * The rows separate three results: None, where no comment is found or the walk cannot go on;
 * Unreadable, where a comment is there but its text is not given; and Hidden, where encrypted
 * headers hide whether one exists.
 */
#include "Crc32.h"
#include "Rar4Headers.h"
#include "RarComment.h"
#include "RarWriter.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using RarComment::Comment;
using Kind = RarComment::Comment::Kind;

// Both types are data columns below, so QTest::addColumn and QFETCH need them registered as
// metatypes.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(rarfixture::CommentIn)

namespace {

using Change = std::function<void(QByteArray&)>;

// Where the fixtures' headers sit: the main header after the 7-byte marker, then (in the main header, or
// after it) the comment's header.
constexpr int kComment = 20;

// Writes the low 16 bits of v little-endian. For example, 0x1234 at 5 gives b[5] = 0x34 and b[6] =
// 0x12. Nothing is appended, so the array must already reach at + 1.
void put16(QByteArray& b, int at, quint32 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

// Little-endian in two halves: 0x11223344 becomes 44 33 22 11 from at on.
void put32(QByteArray& b, int at, quint32 v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A header whose field was changed on purpose gets its CRC again, so that only the change is wrong.
void fixCrc(QByteArray& b, int at, int length)
{
    // The CRC field is the header's first two bytes and keeps only the low 16 bits of the CRC-32
    // of the length bytes after it. So length is the header's size minus 2, for example 11 for a
    // 13-byte header. Bytes past at + 2 + length, such as a block's data, are left out.
    put16(b, at, crc32(b.mid(at + 2, length)) & 0xFFFF);
}

// Four little-endian bytes, used below as a block's data-size field.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    put32(b, 0, v);
    return b;
}

// A block of type with the fields after its size and then its data; its CRC right.
QByteArray block(quint8 type, quint16 flags, const QByteArray& fields, const QByteArray& data = {})
{
    // The base header holds the CRC in bytes 0-1, the type in 2, the flags in 3-4 and the header
    // size in 5-6, counting the fields. So le32(5) as fields gives a size of 11. The CRC is set
    // before the data is appended, so it covers the 9 bytes after the CRC field and none of the
    // data.
    QByteArray b(7, '\0');
    b[2] = char(type);
    put16(b, 3, flags);
    put16(b, 5, quint32(7 + fields.size()));
    b += fields;
    fixCrc(b, 0, int(b.size()) - 2);
    return b + data;
}

} // namespace

// Each pair of slots is a QTest data function and the test it feeds. Every row writes or opens its
// own archive, so rows share no state.
class TestRarComment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsCraftedHeaders_data();
    void readsCraftedHeaders();
    void readsTheCorpus_data();
    void readsTheCorpus();
    void bothWalksStopAtTheSameBlock_data();
    void bothWalksStopAtTheSameBlock();
};

// Columns: where the fixture puts the comment, the comment to write, the change made to the
// written bytes, and the kind and text RarComment::read must give back.
void TestRarComment::readsCraftedHeaders_data()
{
    QTest::addColumn<rarfixture::CommentIn>("in");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<Change>("change");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("text");

    using rarfixture::CommentIn;
    // A CRLF line break and a byte that is not UTF-8: the text must come back byte for byte, with
    // nothing converted.
    const QByteArray text("A comment\r\nwith two lines\xe4");
    const Change none = [](QByteArray&) {};
    const CommentIn mainHeader = CommentIn::MainHeader;
    const CommentIn service = CommentIn::ServiceBlock;

    QTest::newRow("stored in the main header") << mainHeader << text << none << Kind::Plain << text;
    QTest::newRow("stored in a CMT block") << service << text << none << Kind::Plain << text;
    // An empty comment must read as None, not as a Plain comment with no text.
    QTest::newRow("no comment") << mainHeader << QByteArray() << none << Kind::None << QByteArray();
    // The other block goes in at kComment, ahead of the CMT block, so the reader must step over
    // its header and its 5 data bytes to reach the comment. Its CRC is fixed over 43 bytes, its
    // 45-byte header less the CRC field, before the data is appended.
    QTest::newRow("a CMT block after another service block") << service << text << Change([](QByteArray& b) {
        // An unknown service block with 5 bytes of data, before the comment.
        QByteArray other(
            "\0\0\x7a\0\x80\x2d\0\x05\0\0\0\x05\0\0\0\x03\0\0\0\0\0\0\0\0\x1d\x30\x0d\0\0\0\0\0OTHERSERVICE\0", 45);
        other += "12345";
        fixCrc(other, 0, 43);
        b.insert(kComment, other);
    }) << Kind::Plain << text;

    // One byte of the comment's header is set to 0x34, the method value the corpus comment gives
    // for compressed main-header comments. That header's CRC is recomputed over its 11 bytes, so
    // the comment is found but not decoded: Unreadable.
    QTest::newRow("main header compressed") << mainHeader << text << Change([](QByteArray& b) {
        b[kComment + 10] = '\x34';
        fixCrc(b, kComment, 11);
    }) << Kind::Unreadable << QByteArray();
    // The CMT header is 35 bytes, 32 before its 3-byte name. So its CRC covers 33 bytes and its
    // data starts at kComment + 35, the offsets the rows below use.
    QTest::newRow("CMT compressed") << service << text << Change([](QByteArray& b) {
        b[kComment + 25] = '\x33';
        fixCrc(b, kComment, 33);
    }) << Kind::Unreadable << QByteArray();
    // Sets bit 0x04 of the CMT header's low flag byte, which block() shows at offset 3 of a
    // header.
    QTest::newRow("CMT encrypted") << service << text << Change([](QByteArray& b) {
        b[kComment + 3] = char(b[kComment + 3] | 0x04);
        fixCrc(b, kComment, 33);
    }) << Kind::Unreadable << QByteArray();
    // In the service-block layout the main header runs from byte 7 to 19, which is why kComment is
    // 20 and the main header's CRC covers 11 bytes. Bit 0x80 of its low flag byte must turn the
    // result into Hidden rather than None.
    QTest::newRow("headers encrypted") << service << text << Change([](QByteArray& b) {
        b[10] = char(b[10] | 0x80);
        fixCrc(b, 7, 11);
    }) << Kind::Hidden << QByteArray();

    // The byte is changed but no CRC is fixed: the comment's own check fails, so it is found yet
    // Unreadable.
    QTest::newRow("main-header comment's CRC wrong")
        << mainHeader << text << Change([](QByteArray& b) { b[kComment + 13] = 'a'; }) << Kind::Unreadable
        << QByteArray();
    // Changes the first data byte of the CMT block, so its data CRC no longer matches; that still
    // counts as a comment that is there.
    QTest::newRow("CMT data's CRC wrong")
        << service << text << Change([](QByteArray& b) { b[kComment + 35] = 'a'; }) << Kind::Unreadable << QByteArray();
    // A CMT header whose own CRC fails is not trusted at all, so nothing past it is claimed and
    // the kind is None.
    QTest::newRow("CMT header's CRC wrong")
        << service << text << Change([](QByteArray& b) { b[kComment + 20] = 'X'; }) << Kind::None << QByteArray();

    // 15 bytes hold only part of the main header, which starts at 7: nothing can be read, not even
    // that a comment exists.
    QTest::newRow("main header cut short")
        << mainHeader << text << Change([](QByteArray& b) { b.truncate(15); }) << Kind::None << QByteArray();
    // The comment's header survives but its text is cut off: Unreadable.
    QTest::newRow("main-header comment cut short")
        << mainHeader << text << Change([](QByteArray& b) { b.truncate(kComment + 20); }) << Kind::Unreadable
        << QByteArray();
    // Keeps the 35-byte CMT header and only 3 bytes of its data.
    QTest::newRow("CMT data cut short") << service << text
                                        << Change([](QByteArray& b) { b.truncate(kComment + 35 + 3); })
                                        << Kind::Unreadable << QByteArray();
    // The comment's block claims 0xFFF0 bytes, far past the main header that holds it, and its
    // second size field is moved to match. The CRC is fixed so only the sizes are wrong.
    QTest::newRow("comment block larger than the main header") << mainHeader << text << Change([](QByteArray& b) {
        put16(b, kComment + 5, 0xFFF0);
        put16(b, kComment + 7, 0xFFF0 - 13);
        fixCrc(b, kComment, 11);
    }) << Kind::Unreadable << QByteArray();
    // Both 32-bit size fields claim far more than the file holds; the CRC is fixed so the sizes
    // are the only fault.
    QTest::newRow("CMT size beyond the file") << service << text << Change([](QByteArray& b) {
        put32(b, kComment + 7, 0xFFFFFFF0);
        put32(b, kComment + 11, 0xFFFFFFF0);
        fixCrc(b, kComment, 33);
    }) << Kind::Unreadable << QByteArray();
    // Bit 0x01 of the high flag byte marks 64-bit sizes. Their 8 high-half bytes go in before the
    // name at offset 32, growing the header from 35 to 43 bytes. The huge sizes must end in
    // Unreadable, not in a read past the file.
    QTest::newRow("CMT with 64-bit sizes beyond the file") << service << text << Change([](QByteArray& b) {
        // The high halves go before the name.
        b[kComment + 4] = char(b[kComment + 4] | 0x01);
        b.insert(kComment + 32, QByteArray("\xff\xff\xff\x7f\xff\xff\xff\x7f", 8));
        put16(b, kComment + 5, 32 + 8 + 3);
        fixCrc(b, kComment, 32 + 8 + 3 - 2);
    }) << Kind::Unreadable << QByteArray();
    // A service block ahead of the comment claims more data than the file holds. The walk cannot
    // step past it, so the comment is never reached and the kind is None, not Unreadable.
    QTest::newRow("service block before it claims more than the file") << service << text << Change([](QByteArray& b) {
        QByteArray other(
            "\0\0\x7a\0\x80\x2d\0\xf0\xff\xff\xff\x05\0\0\0\x03\0\0\0\0\0\0\0\0\x1d\x30\x0d\0\0\0\0\0OTHERSERVICE\0",
            45);
        fixCrc(other, 0, 43);
        b.insert(kComment, other);
    }) << Kind::None << QByteArray();
    // With a changed marker byte the file is not taken as RAR at all.
    QTest::newRow("not RAR") << mainHeader << text << Change([](QByteArray& b) { b[0] = 'X'; }) << Kind::None
                             << QByteArray();
}

// Writes, patches and rereads one crafted archive per row.
void TestRarComment::readsCraftedHeaders()
{
    QFETCH(rarfixture::CommentIn, in);
    QFETCH(QByteArray, comment);
    QFETCH(Change, change);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, text);

    QTemporaryDir dir;
    rarfixture::Options options;
    options.format = rarfixture::Format::Rar4;
    options.comment = comment;
    options.commentIn = in;
    const QStringList written = rarfixture::writeRar(dir.filePath(QStringLiteral("c")),
                                                     {{.name = QStringLiteral("a.txt"), .data = "data"}}, options);
    QCOMPARE(written.size(), 1);
    QFile file(written.first());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    change(bytes);
    // resize(0) comes before the write because insert and truncate change the length; without it a
    // shorter result would leave old bytes at the end.
    QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    // Read by path only after close(), so the patched bytes are what the reader sees.
    const Comment got = RarComment::read(written.first());
    QCOMPARE(got.kind, kind);
    QCOMPARE(got.text, text);
}

void TestRarComment::readsTheCorpus_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("text");

    // The corpus rows need one known file there; if it is missing the whole function is skipped,
    // not failed.
    if (!QFile::exists(TestSupport::corpusDir() + QStringLiteral("/rarfile/rar3-comment-plain.rar")))
        QSKIP("FQ_CORPUS_DIR holds no corpus: no real comments read");
    // Every old comment there is compressed: RAR 1.5's and 2.0's in the main header (method 0x34), RAR 3.x's
    // in a CMT block.
    QTest::newRow("RAR 1.5") << QStringLiteral("rarfile/rar15-comment-lock.rar") << Kind::Unreadable << QByteArray();
    QTest::newRow("RAR 2.0, files encrypted")
        << QStringLiteral("rarfile/rar202-comment-psw.rar") << Kind::Unreadable << QByteArray();
    QTest::newRow("RAR 3.x") << QStringLiteral("rarfile/rar3-comment-plain.rar") << Kind::Unreadable << QByteArray();
    QTest::newRow("RAR 3.x, files encrypted")
        << QStringLiteral("rarfile/rar3-comment-psw.rar") << Kind::Unreadable << QByteArray();
    QTest::newRow("RAR 3.x, headers encrypted")
        << QStringLiteral("rarfile/rar3-comment-hpsw.rar") << Kind::Hidden << QByteArray();
    QTest::newRow("RAR 2.0 without a comment")
        << QStringLiteral("rarfile/rar2-unix-owner.rar") << Kind::None << QByteArray();
    QTest::newRow("RAR 3.x without a comment")
        << QStringLiteral("rarfile/rar3-solid.rar") << Kind::None << QByteArray();
    // RAR 5 stores its comment, ended by a zero that is not part of it.
    QTest::newRow("RAR5") << QStringLiteral("rarfile/rar5-blake.rar") << Kind::Plain
                          << QByteArray("RAR5 archive - blake\n");
    QTest::newRow("RAR5, files encrypted")
        << QStringLiteral("rarfile/rar5-psw.rar") << Kind::Plain << QByteArray("RAR5 archive - nohdr-password\n");
    QTest::newRow("RAR5, headers encrypted") << QStringLiteral("rarfile/rar5-hpsw.rar") << Kind::Hidden << QByteArray();
    QTest::newRow("RAR5 without a comment") << QStringLiteral("rarfile/rar5-solid.rar") << Kind::None << QByteArray();
}

void TestRarComment::readsTheCorpus()
{
    QFETCH(QString, archive);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, text);
    const Comment got = RarComment::read(TestSupport::corpusDir() + QLatin1Char('/') + archive);
    QCOMPARE(got.kind, kind);
    QCOMPARE(got.text, text);
}

// The file names and the comment are read by one walk over the blocks: a block it cannot follow ends both.
void TestRarComment::bothWalksStopAtTheSameBlock_data()
{
    QTest::addColumn<QByteArray>("before"); // a block put before the comment
    QTest::addColumn<bool>("named");
    QTest::addColumn<Kind>("kind");

    constexpr quint8 kOther = 0x78; // a recovery record's type: a block with data of its own
    // An intact block: flag 0x8000 with its data size 5 in the fields, then the five data bytes,
    // which block() leaves out of the CRC.
    const QByteArray other = block(kOther, 0x8000, le32(5), "12345");
    QTest::newRow("an intact block") << other << true << Kind::Plain;
    QByteArray crcWrong = other;
    // XOR on the first CRC byte only; the header's content is untouched, so nothing but the check
    // fails.
    crcWrong[0] = char(crcWrong[0] ^ 0x5a);
    QTest::newRow("its CRC wrong") << crcWrong << false << Kind::None;
    // The data size claims 0xFFFFFF00 bytes and no data follows.
    QTest::newRow("its data running past the file") << block(kOther, 0x8000, le32(0xFFFFFF00)) << false << Kind::None;
    // The fields are empty, so the header ends at 7 bytes although flag 0x8000 asks for a data
    // size; the size's bytes come after it, as data.
    QTest::newRow("its data size beyond its header")
        << block(kOther, 0x8000, {}, le32(5) + "12345") << false << Kind::None;
    QByteArray nameBeyond(
        "\0\0\x7a\0\x80\x2d\0\x05\0\0\0\x05\0\0\0\x03\0\0\0\0\0\0\0\0\x1d\x30\x0d\0\0\0\0\0OTHERSERVICE\0", 45);
    // The name-size field is set to 14, one more than the 13 bytes of OTHERSERVICE and its zero,
    // so the name runs past the 45-byte header.
    put16(nameBeyond, 26, 14);
    fixCrc(nameBeyond, 0, 43);
    QTest::newRow("a service block's name beyond its header") << nameBeyond + "12345" << false << Kind::None;
}

// Puts the row's block in at kComment, between the main header and the CMT block, then runs both
// readers on the same file.
void TestRarComment::bothWalksStopAtTheSameBlock()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, named);
    QFETCH(Kind, kind);

    QTemporaryDir dir;
    rarfixture::Options options;
    options.format = rarfixture::Format::Rar4;
    options.comment = "a comment";
    options.commentIn = rarfixture::CommentIn::ServiceBlock;
    const QStringList written = rarfixture::writeRar(dir.filePath(QStringLiteral("c")),
                                                     {{.name = QStringLiteral("a.txt"), .data = "data"}}, options);
    QCOMPARE(written.size(), 1);
    QFile file(written.first());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes.insert(kComment, before);
    QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    QList<Rar4Headers::Name> names;
    // fileNames must fail exactly when the comment walk gives None, and succeed with the one name
    // when the comment is still read.
    QCOMPARE(Rar4Headers::fileNames(written.first(), names), named);
    if (named) {
        QCOMPARE(names.size(), 1);
        QCOMPARE(names.first().bytes, QByteArray("a.txt"));
    }
    QCOMPARE(RarComment::read(written.first()).kind, kind);
}

QTEST_GUILESS_MAIN(TestRarComment)
#include "tst_rarcomment.moc"
