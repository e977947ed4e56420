/*
 * Drives the Qt prompts and the password dialog the way a user would, then checks what actually
 * appears on screen. A message box blocks inside the call that shows it. So each message check
 * queues a zero-delay timer that fires once the box's event loop runs, reads the active modal box,
 * and closes it. A file dialog is instead built unshown, set up through
 * QtPrompts::prepareOpenFiles, pointed at a temporary folder of empty files and then shown; the
 * enabled rows of its list view give the names its filter lets through. The password dialog is
 * filled in with typed keys and a button click, and its answer is read afterwards.
 */
#include "PasswordDialog.h"
#include "QtPrompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

namespace {

// The names a file dialog's list offers to choose, sorted.
QStringList enabledNames(const QListView* view)
{
    QStringList names;
    // QFileSystemModel holds the whole tree from the file system root, so rows are counted under
    // the view's root index, the folder being listed, not under the model's top level.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        // Only enabled rows count, so a file the filter rejects is left out whether the model
        // hides it or only disables it.
        if (index.flags() & Qt::ItemIsEnabled)
            names.append(index.data().toString());
    }
    // QStringList::sort is case-sensitive, so upper-case names come first: that is why the
    // expected lists put "B.RAR" and "E.R00" ahead of "a.rar".
    names.sort();
    return names;
}

// The lines a label lays its text out in at its present width.
int shownLines(const QLabel& label)
{
    int lines = 0;
    // QTextLayout does not break at '\n' the way a label does, so each paragraph is laid out on
    // its own. An empty paragraph still yields one line, which the error report row depends on.
    for (const QString& paragraph : label.text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Each line gets the label's content width, the room it really has; a paragraph wider
            // than that wraps at a word and counts one more line.
            line.setLineWidth(label.contentsRect().width());
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

// Holds what look() reads off a message box while it is up: the title, the label's text, the
// number of lines that text wraps to, and the box's width.
struct ShownBox
{
    QString title;
    QString text;
    int lines = 0;
    int width = 0;
};

// Shows a prompt and reads the box on screen before closing it.
ShownBox look(const std::function<void()>& prompt)
{
    ShownBox shown;
    // The timer fires only after prompt() has entered the box's modal loop, so the box is the
    // active modal widget by then. Capturing by reference is fine because look() waits inside
    // prompt() until the box closes.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // If no message box is up, shown keeps its empty defaults and the comparisons that follow
        // fail.
        if (!box)
            return;
        // qt_msgbox_label is the object name QMessageBox gives the label that holds its main text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shown = {box->windowTitle(), label->text(), shownLines(*label), box->width()};
        // Closing with No makes a question return false, which the question check further down
        // relies on.
        box->done(QMessageBox::No);
    });
    prompt();
    return shown;
}

} // namespace

class TestQtPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openDialogFilterIgnoresLetterCase();
    void openDialogOffersSeveralFilters();
    void messageWithAction_data();
    void messageWithAction();
    void passwordDialog_data();
    void passwordDialog();
    void messageLinesStayWhole_data();
    void messageLinesStayWhole();
};

void TestQtPrompts::messageLinesStayWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("lines");
    // One long sentence that the box must be wide enough to show on a single line.
    QTest::newRow("help") << "message"
                          << "Questions? Please contact Team Brakvel at https://www.brakvel.example/contact"
                          << "Ferrowick" << 1;
    // Mixed "\r\n" and bare "\r" endings. The shown text has each one turned into '\n', giving
    // three text paragraphs and one blank, so 4 lines in all.
    QTest::newRow("error report") << "error"
                                  << "Permission denied\r\nin Kestrum2021/08/31.Form1.PushButton3_Click at line 104\r\r"
                                     "Please email screenshot of this message to support@brakvel.example"
                                  << "Application Error" << 4;
}

void TestQtPrompts::messageLinesStayWhole()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, lines);
    QtPrompts prompts;
    const ShownBox shown = look([&] {
        if (kind == QLatin1String("error"))
            prompts.errorReport(text);
        else
            prompts.message(text);
    });
    QCOMPARE(shown.title, title);
    // "\r\n" pairs are replaced first; replacing bare '\r' first would turn each pair into two
    // newlines and add a blank line.
    QCOMPARE(shown.text, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n'));
    QCOMPARE(shown.lines, lines);

    // A question too long for one line on this screen still fits the screen, broken at words.
    const QString question = QStringLiteral("Would you like this software to open the folder where these sample "
                                            "files are stored (so that you can view them before working with them)?");
    const ShownBox asked = look([&] { QVERIFY(!prompts.question(question)); });
    QCOMPARE(asked.text, question);
    // Only the width is bounded here, because how many lines the question wraps to depends on the
    // screen.
    QVERIFY(asked.width <= QGuiApplication::primaryScreen()->availableGeometry().width());
}

void TestQtPrompts::openDialogFilterIgnoresLetterCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Covers each letter case of .rar, and .r0 followed by digits or by nothing. It also has near
    // misses: .r1 lacks the 0, h.rar.txt has a different ending, and g.zip matches neither
    // pattern.
    for (const char* name : {"a.rar", "B.RAR", "c.Rar", "d.r01", "E.R00", "f.r0", "g.zip", "h.rar.txt", "i.r1"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QFileDialog dialog(nullptr, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    // The label joins its patterns with a comma, which Qt's own filter parsing would read as one
    // pattern, so the real patterns are passed as a separate list.
    QtPrompts::prepareOpenFiles(dialog, QStringLiteral("RAR Files (*.rar,*.r0*)"),
                                {QStringLiteral("*.rar"), QStringLiteral("*.r0*")});
    dialog.setDirectory(dir.path());
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
    // The combo box and list view looked up below are children of Qt's own dialog, so the test
    // needs the non-native one.
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    // One entry, shown under its own name.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), QStringLiteral("RAR Files (*.rar,*.r0*)"));

    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    const auto shown = [&] { return enabledNames(view); };
    // QTRY_COMPARE polls while events are processed, because QFileSystemModel fills in the listing
    // on a background thread. f.r0 passes because the trailing * of *.r0* also matches nothing.
    QTRY_COMPARE(shown(), (QStringList{"B.RAR", "E.R00", "a.rar", "c.Rar", "d.r01", "f.r0"}));
    dialog.reject();
}

void TestQtPrompts::openDialogOffersSeveralFilters()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"a.rar", "b.CBR", "c.cbz", "d.7z", "e.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    // Each label is paired with its own pattern list; the labels appear as given, and the first
    // becomes the current filter.
    QtPrompts::prepareOpenFiles(dialog, {{QStringLiteral("RAR Files (*.rar,*.r0*)"), {"*.rar", "*.r0*"}},
                                         {QStringLiteral("Comic books (*.cbr, *.cbz)"), {"*.cbr", "*.cbz"}},
                                         {QStringLiteral("All files (*)"), {"*"}}});
    dialog.setDirectory(dir.path());
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 3);
    QCOMPARE(types->itemText(0), QStringLiteral("RAR Files (*.rar,*.r0*)"));
    QCOMPARE(types->itemText(1), QStringLiteral("Comic books (*.cbr, *.cbz)"));
    QCOMPARE(types->currentIndex(), 0);
    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    const auto shown = [&] { return enabledNames(view); };
    // Under the first filter only a.rar passes; d.7z and e.txt match neither of the first two
    // filters.
    QTRY_COMPARE(shown(), QStringList{"a.rar"});
    // Picks the second filter by its label text from nameFilters(); b.CBR passing shows that
    // letter case is ignored here too.
    dialog.selectNameFilter(dialog.nameFilters().value(1));
    QTRY_COMPARE(shown(), (QStringList{"b.CBR", "c.cbz"}));
    dialog.reject();
}

void TestQtPrompts::messageWithAction_data()
{
    QTest::addColumn<bool>("chooseAction");
    QTest::newRow("OK") << false;
    QTest::newRow("Open Output Folder") << true;
}

// The end of a run: OK, and beside it a button that does something more.
void TestQtPrompts::messageWithAction()
{
    QFETCH(bool, chooseAction);
    QtPrompts prompts;
    QStringList buttons;
    // Records every button's text, then clicks the buttons whose being the action button matches
    // chooseAction. With two buttons that is exactly one: the action when true, OK otherwise.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Mnemonic ampersands are stripped so the text comparison does not depend on where Qt puts
        // them.
        for (QAbstractButton* b : box->buttons())
            buttons.append(b->text().remove(QLatin1Char('&')));
        // Sorting makes the check independent of the order the box lays its buttons out in.
        buttons.sort();
        for (QAbstractButton* b : box->buttons()) {
            if ((b->text().remove(QLatin1Char('&')) == QLatin1String("Open Output Folder")) == chooseAction)
                b->click();
        }
    });
    // The result is true only when the action button was the one clicked.
    QCOMPARE(prompts.messageWithAction(QStringLiteral("Done.\r\nConverted: 1."), QStringLiteral("Open Output Folder")),
             chooseAction);
    // buttons was filled inside the modal loop, so it can only be checked after the call returns.
    QCOMPARE(buttons, (QStringList{"OK", "Open Output Folder"}));
}

void TestQtPrompts::passwordDialog_data()
{
    QTest::addColumn<bool>("wrongBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("button"); // "OK", or the skip button's text
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<bool>("forRemaining");

    QTest::newRow("ok") << false << "s3cret" << false << "OK" << false << false;
    QTest::newRow("ok for the remaining") << false << "s3cret" << true << "OK" << false << true;
    // Skipping drops what was typed and the tick: the password comes back empty and forRemaining
    // false.
    QTest::newRow("skip") << false << "typed" << true << "Skip this archive" << true << false;
    // A wrong earlier attempt only adds a notice; OK still returns the newly typed text.
    QTest::newRow("after a wrong one") << true << "again" << false << "OK" << false << false;
}

void TestQtPrompts::passwordDialog()
{
    QFETCH(bool, wrongBefore);
    QFETCH(QString, typed);
    QFETCH(bool, tick);
    QFETCH(QString, button);
    QFETCH(bool, skipped);
    QFETCH(bool, forRemaining);

    // The archive name carries markup to check that it is shown as literal text.
    PasswordDialog dialog(QStringLiteral("Comic <b>Pack</b>.rar"), wrongBefore);
    QCOMPARE(dialog.promptLabel()->text(), QStringLiteral("Password for Comic <b>Pack</b>.rar:"));
    // Plain text format makes the <b> tags show as characters rather than bold.
    QCOMPARE(dialog.promptLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.forRemainingBox()->text(), QStringLiteral("Try this password for the remaining archives"));
    auto* wrong = dialog.findChild<QLabel*>(QStringLiteral("wrongPassword"));
    // The wrong-password notice is a separate label that exists only when wrongBefore is set.
    QCOMPARE(wrong != nullptr, wrongBefore);
    if (wrong)
        QCOMPARE(wrong->text(), QStringLiteral("The password was wrong."));

    dialog.show();
    QTest::keyClicks(dialog.passwordField(), typed);
    dialog.forRemainingBox()->setChecked(tick);
    QPushButton* chosen = nullptr;
    auto* box = dialog.findChild<QDialogButtonBox*>();
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        // OK is found by its standard role, which does not depend on its text; the skip button is
        // found by its exact text.
        if (button == QLatin1String("OK") ? box->standardButton(b) == QDialogButtonBox::Ok : b->text() == button)
            chosen = b;
    }
    QVERIFY(chosen);
    chosen->click();
    // The answer is read after the click has ended the dialog.
    const Prompts::PasswordAnswer answer = dialog.answer();
    QCOMPARE(answer.skipped, skipped);
    QCOMPARE(answer.password, skipped ? QString() : typed);
    QCOMPARE(answer.forRemaining, forRemaining);
}

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
