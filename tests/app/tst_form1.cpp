/*
 * Tests Form1, the conversion window, through Form1Fixture. For each case, open() builds a fresh
 * form against an isolated user store, which IsolatedUser::put fills beforehand and
 * IsolatedUser::stored and has read back afterwards. ScriptedPrompts records every dialog the form
 * shows and answers it with replies the case queues (answerFolder, answerQuestion); a case that
 * queues none expects m_prompts.shown() to stay empty. Files written into m_appFolder before
 * open(), such as a skin sheet, a cursor or sample archives, change what the form loads at start.
 * m_random sets the home-page draw, and m_opened collects the URLs the form opens.
 */
#include "AppInfo.h"
#include "CaptionProgressBar.h"
#include "Form1Fixture.h"
#include "JobListView.h"
#include "Lifetime.h"
#include "Samples.h"
#include "ScriptedPrompts.h"

#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

// The store's keys as written, not as the code spells them: a misspelt key must fail here.
const QString kOption1 = QStringLiteral("Option1");
const QString kOption2 = QStringLiteral("Option2");
const QString kOption3 = QStringLiteral("Option3");
const QString kOption4 = QStringLiteral("Option4");
const QString kOutput = QStringLiteral("Output Directory");
const QString kLastFolderDot = QStringLiteral("LastFolderDot");
const QString kSnapshot = QStringLiteral("Snapshot");

// A 16x16 cursor file with its hot spot at (3, 2).
QByteArray cursorFile()
{
    // Qt saves this as an icon file; the bytes changed below turn it into a cursor.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "ico");
    // Byte 2 of the header holds the file type: 1 for an icon, 2 for a cursor. The first directory
    // entry starts at byte 6. In a cursor it keeps the hot spot x in bytes 10-11 and y in bytes
    // 12-13, little-endian, where an icon keeps planes and bit count; here x = 3 and y = 2.
    data[2] = 2; // type: cursor
    data[10] = 3;
    data[11] = 0;
    data[12] = 2;
    data[13] = 0;
    return data;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates missing parent folders first, so a file deep under the app folder or home needs one
    // call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
    // Stops the whole run with qFatal instead of returning null, so callers use the result
    // unchecked.
    if (!found)
        qFatal("no accessible interface for %s", qPrintable(object->objectName()));
    return found;
}

void moveOver(QWidget* widget)
{
    // Sent straight to the widget at local (2, 2), so no real pointer is needed; the form's cursor
    // is read afterwards.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

class TestForm1 : public QObject, public Form1Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controlsFollowTheLayout_data();
    void controlsFollowTheLayout();
    void firstStartWithEmptyStore_data();
    void firstStartWithEmptyStore();
    void storedOptionsAreRestored_data();
    void storedOptionsAreRestored();
    void optionClicksStoreTheirGroup();
    void optionChoicesStoreTheirGroupHoweverMade_data();
    void optionChoicesStoreTheirGroupHoweverMade();
    void typingInText1StoresEveryText();
    void browseForOutputFolder_data();
    void browseForOutputFolder();
    void skin_data();
    void skin();
    void pointerConvention_data();
    void pointerConvention();
    void homePageVisitOneStartInAHundred_data();
    void homePageVisitOneStartInAHundred();
    void examplesRecordedOnceThenLoaded();
    void helpAndClearList();
    void accessibilityTree();
    void longCaptionKeepsBothEnds();
    void closingDuringLoadEndsItQuietly();
    void fitsASmallScreen();
    void theListTakesTheRoom();
    void openedWithFiles();
};

void TestForm1::init()
{
    initForm();
}

void TestForm1::cleanup()
{
    cleanupForm();
}

void TestForm1::controlsFollowTheLayout_data()
{
    // Positions in pixels of the twips design (15 twips to a pixel), relative to the container.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // Each row's tag is the control's object name, which controlsFollowTheLayout reads back with
    // currentDataTag. At 15 twips a pixel, a width of 520 pixels is 7800 twips.
    const auto row = [](const char* name, const char* kind, const char* container, QRect r, const char* text) {
        QTest::newRow(name) << kind << container << r << QString::fromLatin1(text);
    };
    row("PushButton7", "QPushButton", "Form1", QRect(8, 8, 520, 27), "Help");
    row("ListView1", "JobListView", "Form1", QRect(8, 42, 520, 153), "");
    row("PushButton1", "QPushButton", "Form1", QRect(8, 201, 256, 27), "Add RAR File(s)");
    row("PushButton4", "QPushButton", "Form1", QRect(272, 201, 256, 27), "Add All RAR Files In Folder");
    row("PushButton5", "QPushButton", "Form1", QRect(8, 235, 256, 27), "Clear List");
    row("PushButton6", "QPushButton", "Form1", QRect(272, 235, 256, 27), "Load Sample/Example Files");
    row("Frame2", "QGroupBox", "Form1", QRect(8, 266, 520, 95), "If RAR file is multiple-part then:");
    row("Option1", "QRadioButton", "Frame2", QRect(16, 20, 321, 17), "Convert multiple-part RAR files to one big ZIP");
    row("Option2", "QRadioButton", "Frame2", QRect(16, 43, 313, 17), "Convert each RAR to one ZIP");
    row("Label1", "QLabel", "Frame2", QRect(16, 67, 493, 15),
        "Note: If RAR file is regular (not multiple-part) then it will be converted to one zip, per RAR");
    row("Frame3", "QGroupBox", "Form1", QRect(8, 365, 520, 121), "Save Option");
    row("Option3", "QRadioButton", "Frame3", QRect(16, 20, 241, 17), "Save results to this folder:");
    row("Frame4", "QGroupBox", "Frame3", QRect(32, 34, 456, 54), "");
    row("Text1", "QLineEdit", "Frame4", QRect(16, 20, 378, 23), "");
    row("PushButton3", "QPushButton", "Frame4", QRect(400, 20, 40, 23), "...");
    row("Option4", "QRadioButton", "Frame3", QRect(16, 94, 241, 17), "Save results in folder of original file");
    row("Check1", "QCheckBox", "Frame3", QRect(264, 94, 240, 17), "Make .cbz for .cbr comic books");
    row("PushButton2", "QPushButton", "Form1", QRect(8, 494, 432, 27), "Start Converting");
    row("PushButton8", "QPushButton", "Form1", QRect(448, 494, 80, 27), "Stop");
    row("ProgressBar1", "CaptionProgressBar", "Form1", QRect(8, 529, 520, 27), "Progress Bar");
}

void TestForm1::controlsFollowTheLayout()
{
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // Text1 must start empty, so no Desktop folder is offered and the stored output folder is
    // empty.
    m_user.setDesktop(false);
    writeFile(m_user.home() + QStringLiteral("/out/keep"), {});
    IsolatedUser::put(kOutput, QString()); // keep Text1 empty as designed
    open();
    // The form opens at exactly the size designSize reports.
    QCOMPARE(m_form->size(), QSize(536, 564));
    QCOMPARE(Form1::designSize(), QSize(536, 564));

    QWidget* widget = control<QWidget>(QTest::currentDataTag());
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    // Direct children of the form report "Form1"; nested controls report their container's object
    // name.
    const QString parentName =
        widget->parentWidget() == m_form.get() ? QStringLiteral("Form1") : widget->parentWidget()->objectName();
    QCOMPARE(parentName, container);
    QCOMPARE(widget->geometry(), geometry);
    QString shown;
    // The first matching cast wins: push buttons, radio buttons and the check box are all
    // QAbstractButton. ListView1 matches none, so its text stays empty.
    if (auto* b = qobject_cast<QAbstractButton*>(widget))
        shown = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(widget))
        shown = g->title();
    else if (auto* l = qobject_cast<QLabel*>(widget))
        shown = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(widget))
        shown = e->text();
    else if (auto* p = qobject_cast<CaptionProgressBar*>(widget))
        shown = p->text();
    QCOMPARE(shown, text);
}

void TestForm1::firstStartWithEmptyStore_data()
{
    QTest::addColumn<bool>("desktopExists");
    QTest::newRow("Desktop folder") << true;
    QTest::newRow("no Desktop folder") << false;
}

void TestForm1::firstStartWithEmptyStore()
{
    QFETCH(bool, desktopExists);
    m_user.setDesktop(desktopExists);
    // On first start Text1 gets the Desktop folder if it exists, or else home, with a trailing
    // separator. The form stores it at once.
    const QString expected = (desktopExists ? m_user.desktop() : m_user.home()) + QLatin1Char('/');
    open();

    QVERIFY(m_prompts.shown().isEmpty());
    QVERIFY(control<QRadioButton>("Option1")->isChecked());
    QVERIFY(!control<QRadioButton>("Option2")->isChecked());
    QVERIFY(control<QRadioButton>("Option3")->isChecked());
    QVERIFY(!control<QRadioButton>("Option4")->isChecked());
    QVERIFY(control<QGroupBox>("Frame4")->isEnabled());
    QCOMPARE(control<QLineEdit>("Text1")->text(), expected);
    QCOMPARE(IsolatedUser::stored(kOutput), expected);

    QCOMPARE(m_form->windowTitle(), QStringLiteral("Ferrowick Quandel"));
    QCOMPARE(AppInfo::applicationTitle(), QStringLiteral("Ferrowick"));
    QCOMPARE(m_form->jobList().headerItem()->text(0), QStringLiteral("RAR File(s)"));
    // Two columns: one for the file and one for the result.
    QCOMPARE(m_form->jobList().columnCount(), 2);
    QCOMPARE(m_form->jobList().headerItem()->text(1), QStringLiteral("Result"));
    QCOMPARE(m_form->jobList().count(), 0);
    auto* bar = control<CaptionProgressBar>("ProgressBar1");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->maximum(), 100);
}

void TestForm1::storedOptionsAreRestored_data()
{
    // Stored texts of Option1..Option4 ("-" leaves the key absent), then the expected selection.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("selected");
    // errorLine is the load line that a Type mismatch report must name; 0 means no report.
    QTest::addColumn<int>("errorLine");
    // In "words", Option2 and Option4 are true, giving "24". In "numbers", 0 and 1 count as
    // booleans, and the absent Option3 and Option4 leave the default 3, giving "23". A bad value
    // raises one report but loading goes on: with "yes", Option1 stays checked and Option4 is
    // still read, giving "14".
    QTest::newRow("words") << QStringList{"False", "True", "False", "True"} << "24" << 0;
    QTest::newRow("numbers") << QStringList{"0", "1", "-", "-"} << "23" << 0;
    QTest::newRow("any letter case") << QStringList{"tRUE", "fALSE", "FALSE", "true"} << "14" << 0;
    QTest::newRow("both of a group true: second wins") << QStringList{"True", "True", "True", "True"} << "24" << 0;
    QTest::newRow("yes is no boolean") << QStringList{"True", "yes", "False", "True"} << "14" << 118;
    QTest::newRow("bad Option3") << QStringList{"False", "True", "maybe", "True"} << "24" << 120;
}

void TestForm1::storedOptionsAreRestored()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, selected);
    QFETCH(int, errorLine);
    const QStringList keys{kOption1, kOption2, kOption3, kOption4};
    for (int i = 0; i < 4; ++i) {
        if (stored[i] != QLatin1String("-"))
            IsolatedUser::put(keys[i], stored[i]);
    }
    open();

    QString actual;
    // Builds the selection from the numbers of the checked options in order; Option2 and Option4
    // give "24".
    for (int i = 1; i <= 4; ++i) {
        if (control<QRadioButton>(qPrintable(QStringLiteral("Option%1").arg(i)))->isChecked())
            actual += QString::number(i);
    }
    QCOMPARE(actual, selected);
    // Text1 and its frame are usable only while Option3 is chosen.
    QCOMPARE(control<QGroupBox>("Frame4")->isEnabled(), selected.contains(QLatin1Char('3')));
    QCOMPARE(control<QLineEdit>("Text1")->isEnabled(), selected.contains(QLatin1Char('3')));
    if (errorLine == 0) {
        QVERIFY(m_prompts.errorReports().isEmpty());
    } else {
        QCOMPARE(m_prompts.errorReports().size(), 1);
        // The report must start with the error, the place and the line, joined by the form's \r\n
        // and \r\r separators; the rest is not checked.
        QVERIFY2(
            m_prompts.errorReports().first().startsWith(
                QStringLiteral("Type mismatch\r\nin Kestrum2021/08/31.Form1.Form_Load at line %1\r\r").arg(errorLine)),
            qPrintable(m_prompts.errorReports().first()));
    }
    // Restoring writes nothing back.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(IsolatedUser::has(keys[i]), stored[i] != QLatin1String("-"));
}

void TestForm1::optionClicksStoreTheirGroup()
{
    open();
    // A click stores both keys of its own group as False/True and leaves the other group alone, so
    // after Option2 the Option3 key is still absent.
    control<QRadioButton>("Option2")->click();
    QCOMPARE(IsolatedUser::stored(kOption1), QStringLiteral("False"));
    QCOMPARE(IsolatedUser::stored(kOption2), QStringLiteral("True"));
    QVERIFY(!IsolatedUser::has(kOption3));

    control<QRadioButton>("Option4")->click();
    QCOMPARE(IsolatedUser::stored(kOption3), QStringLiteral("False"));
    QCOMPARE(IsolatedUser::stored(kOption4), QStringLiteral("True"));
    QVERIFY(!control<QGroupBox>("Frame4")->isEnabled());

    control<QRadioButton>("Option3")->click();
    QCOMPARE(IsolatedUser::stored(kOption3), QStringLiteral("True"));
    QCOMPARE(IsolatedUser::stored(kOption4), QStringLiteral("False"));
    QVERIFY(control<QGroupBox>("Frame4")->isEnabled());

    // The next start shows what was clicked.
    m_form.reset();
    open();
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    QVERIFY(control<QRadioButton>("Option3")->isChecked());
}

void TestForm1::optionChoicesStoreTheirGroupHoweverMade_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("space bar") << "space";
    QTest::newRow("arrow key") << "arrow";
    QTest::newRow("accessibility toggle") << "toggle";
    QTest::newRow("accessibility press") << "press";
}

void TestForm1::optionChoicesStoreTheirGroupHoweverMade()
{
    QFETCH(QString, way);
    open();
    // Mouse and key events need the window shown and exposed.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Each way must leave the target checked. "arrow" focuses the other button of the group and
    // presses Down or Up toward the target, depending on which of them lies lower.
    const auto choose = [&](const char* name, const char* before) {
        auto* option = control<QRadioButton>(name);
        if (way == QLatin1String("mouse")) {
            // The click lands 6 pixels from the left edge, at half the button's height.
            QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(6, option->height() / 2));
        } else if (way == QLatin1String("space")) {
            QTest::keyClick(option, Qt::Key_Space);
        } else if (way == QLatin1String("arrow")) {
            auto* from = control<QRadioButton>(before);
            from->setFocus();
            QTRY_VERIFY(from->hasFocus());
            QTest::keyClick(from, from->y() < option->y() ? Qt::Key_Down : Qt::Key_Up);
        } else {
            // toggle and press both go through the button's accessible action interface.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(option);
            QVERIFY(accessible && accessible->actionInterface());
            accessible->actionInterface()->doAction(way == QLatin1String("toggle")
                                                        ? QAccessibleActionInterface::toggleAction()
                                                        : QAccessibleActionInterface::pressAction());
        }
        QTRY_VERIFY(option->isChecked());
    };

    choose("Option2", "Option1");
    // Every way writes the group's keys just as a click does.
    QTRY_COMPARE(IsolatedUser::stored(kOption1), QStringLiteral("False"));
    QCOMPARE(IsolatedUser::stored(kOption2), QStringLiteral("True"));
    QVERIFY(!IsolatedUser::has(kOption3));

    choose("Option4", "Option3");
    QTRY_COMPARE(IsolatedUser::stored(kOption4), QStringLiteral("True"));
    QCOMPARE(IsolatedUser::stored(kOption3), QStringLiteral("False"));
    QVERIFY(!control<QGroupBox>("Frame4")->isEnabled());
    QVERIFY(!control<QLineEdit>("Text1")->isEnabled());

    choose("Option3", "Option4");
    QTRY_COMPARE(IsolatedUser::stored(kOption3), QStringLiteral("True"));
    QCOMPARE(IsolatedUser::stored(kOption4), QStringLiteral("False"));
    QVERIFY(control<QGroupBox>("Frame4")->isEnabled());
    QVERIFY(m_prompts.shown().isEmpty());
}

void TestForm1::typingInText1StoresEveryText()
{
    open();
    auto* text1 = control<QLineEdit>("Text1");
    // Clearing stores an empty folder. Each key press then stores the whole text so far, so after
    // "/s" the store holds "/s".
    text1->clear();
    QCOMPARE(IsolatedUser::stored(kOutput), QString());
    QString typed;
    for (const QChar c : QStringLiteral("/srv/zips/")) {
        QTest::keyClick(text1, c.toLatin1());
        typed += c;
        QCOMPARE(IsolatedUser::stored(kOutput), typed);
    }
    m_form.reset();
    // Reopening shows the last stored text.
    open();
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("/srv/zips/"));
}

void TestForm1::browseForOutputFolder_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("text1");
    // A trailing separator is added unless the picked folder already has one, and root stays "/".
    // An empty pick is a cancelled dialog.
    QTest::newRow("folder") << "/srv/zips"
                            << "/srv/zips/";
    QTest::newRow("folder with separator") << "/srv/zips/"
                                           << "/srv/zips/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("cancel") << ""
                            << "";
}

void TestForm1::browseForOutputFolder()
{
    QFETCH(QString, picked);
    QFETCH(QString, text1);
    // The dialog opens at LastFolderDot, which the prompt reports in its extra field.
    IsolatedUser::put(kLastFolderDot, QStringLiteral("/srv/last"));
    open();
    const QString before = control<QLineEdit>("Text1")->text();
    m_prompts.answerFolder(picked);
    control<QPushButton>("PushButton3")->click();

    QCOMPARE(m_prompts.shown().size(), 1);
    QCOMPARE(m_prompts.shown().first().kind, ScriptedPrompts::Kind::PickFolder);
    QCOMPARE(m_prompts.shown().first().text, QStringLiteral("Please select folder:"));
    QCOMPARE(m_prompts.shown().first().extra, QStringLiteral("/srv/last"));
    // Cancelling changes neither Text1 nor either stored folder.
    if (picked.isEmpty()) {
        QCOMPARE(control<QLineEdit>("Text1")->text(), before);
        QCOMPARE(IsolatedUser::stored(kLastFolderDot), QStringLiteral("/srv/last"));
        QCOMPARE(IsolatedUser::stored(kOutput), before);
    } else {
        QCOMPARE(control<QLineEdit>("Text1")->text(), text1);
        QCOMPARE(IsolatedUser::stored(kOutput), text1);
        // LastFolderDot never ends with a separator except for root, so picking "/srv/zips/"
        // leaves it without the slash.
        QVERIFY(!IsolatedUser::stored(kLastFolderDot).endsWith(QLatin1Char('/')) || picked == QLatin1String("/"));
    }
}

void TestForm1::skin_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("no skin") << false;
    QTest::newRow("skin") << true;
}

void TestForm1::skin()
{
    QFETCH(bool, present);
    const QByteArray sheet = "QPushButton { color: #123456; }";
    // The sheet goes to x/o.cjs under the app folder, which is where the form looks for a skin.
    if (present)
        writeFile(m_appFolder->path() + QStringLiteral("/x/o.cjs"), sheet);
    open();

    // With a skin, the frames, options, label and form take the palette's Button colour as their
    // Window colour; without one they are white. In both cases the form fills its background.
    const QColor expected = present ? QGuiApplication::palette().color(QPalette::Button) : QColor(Qt::white);
    for (const char* name : {"Frame2", "Frame3", "Frame4", "Option1", "Option4", "Label1"})
        QCOMPARE(control<QWidget>(name)->palette().color(QPalette::Window), expected);
    QCOMPARE(m_form->palette().color(QPalette::Window), expected);
    QVERIFY(m_form->autoFillBackground());
    // The sheet's text becomes the form's style sheet unchanged.
    QCOMPARE(m_form->styleSheet(), present ? QString::fromUtf8(sheet) : QString());
    QVERIFY(m_prompts.shown().isEmpty());
}

void TestForm1::pointerConvention_data()
{
    QTest::addColumn<bool>("handFile");
    QTest::newRow("no HAND-M.CUR") << false;
    QTest::newRow("HAND-M.CUR") << true;
}

void TestForm1::pointerConvention()
{
    QFETCH(bool, handFile);
    // With HAND-M.CUR in the app folder, the buttons show it as a bitmap cursor; without it they
    // keep the arrow.
    if (handFile)
        writeFile(m_appFolder->path() + QStringLiteral("/HAND-M.CUR"), cursorFile());
    open();
    QVERIFY(m_prompts.shown().isEmpty());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    for (const char* button : {"PushButton1", "PushButton3", "PushButton7"}) {
        // Moving over Frame2 first restores the arrow, so each button's own change is seen.
        moveOver(control<QWidget>("Frame2"));
        QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
        moveOver(control<QWidget>(button));
        QCOMPARE(m_form->cursor().shape(), handFile ? Qt::BitmapCursor : Qt::ArrowCursor);
    }
    if (handFile)
        QCOMPARE(m_form->cursor().hotSpot(), QPoint(3, 2));
    moveOver(m_form.get());
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);

    // While the form is busy, the wait cursor shows wherever the pointer goes, buttons included.
    m_form->setBusy(true);
    QVERIFY(m_form->isBusy());
    moveOver(control<QWidget>("PushButton2"));
    moveOver(control<QWidget>("Frame3"));
    QCOMPARE(m_form->cursor().shape(), Qt::WaitCursor);
    m_form->setBusy(false);
    QVERIFY(!m_form->isBusy());
}

void TestForm1::homePageVisitOneStartInAHundred_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<bool>("visits");
    // Only draws from 0.06 up to just below 0.07 visit the page; 0.0599 and 0.07 lie just outside
    // on either side.
    QTest::newRow("draw 6") << 0.0599 << false;
    QTest::newRow("draw 7") << 0.06 << true;
    QTest::newRow("draw 7, upper end") << 0.0699 << true;
    QTest::newRow("draw 8") << 0.07 << false;
}

void TestForm1::homePageVisitOneStartInAHundred()
{
    QFETCH(double, random);
    QFETCH(bool, visits);
    m_random = random;
    open();
    // Start-up does not wait for the page.
    QVERIFY(m_opened.isEmpty());
    if (visits) {
        // The visit arrives later, from the event loop.
        QTRY_COMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://www.brakvel.example/"))});
    } else {
        // A visit is posted during start-up: once what this test posts after it has run, it would have run.
        bool passed = false;
        QTimer::singleShot(0, this, [&] { passed = true; });
        QTRY_VERIFY(passed);
        QVERIFY(m_opened.isEmpty());
    }
}

void TestForm1::examplesRecordedOnceThenLoaded()
{
    // No examples yet: nothing recorded, tried again next start.
    open();
    QCOMPARE(IsolatedUser::stored(kSnapshot), QString());
    m_form.reset();

    // Two samples exist before the second start, which records a nonempty snapshot of them.
    const QString samples = Samples::folder(m_appFolder->path());
    writeFile(samples + QStringLiteral("a.rar"), "Rar!");
    writeFile(samples + QStringLiteral("b.rar"), "Rar!");
    open();
    const QString recorded = IsolatedUser::stored(kSnapshot);
    QVERIFY(!recorded.isEmpty());
    m_form.reset();

    // A file added later leaves the snapshot as it is, since the snapshot is recorded only once.
    writeFile(samples + QStringLiteral("later.rar"), "Rar!");
    open();
    QCOMPARE(IsolatedUser::stored(kSnapshot), recorded);

    // Two clicks, answered yes and then no, each ask a question. The list ends with only the two
    // recorded files, not later.rar, and the samples folder is opened once.
    m_prompts.answerQuestion(true);
    m_prompts.answerQuestion(false);
    control<QPushButton>("PushButton6")->click();
    control<QPushButton>("PushButton6")->click();
    QCOMPARE(m_form->jobList().count(), 2);
    // Rows are numbered from 1.
    const QStringList rows{m_form->jobList().text(1), m_form->jobList().text(2)};
    QCOMPARE(rows, (QStringList{samples + QStringLiteral("a.rar"), samples + QStringLiteral("b.rar")}));
    QCOMPARE(m_prompts.texts(ScriptedPrompts::Kind::Question).size(), 2);
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(samples)});
    QVERIFY(m_prompts.errorReports().isEmpty());
}

void TestForm1::helpAndClearList()
{
    open();
    // Help shows a single message.
    control<QPushButton>("PushButton7")->click();
    QCOMPARE(
        m_prompts.messages(),
        QStringList{QStringLiteral("Questions? Please contact Team Brakvel at https://www.brakvel.example/contact")});

    m_form->jobList().append(QStringLiteral("/in/a.rar"));
    // Clear List does nothing while the form is busy.
    m_form->setBusy(true);
    control<QPushButton>("PushButton5")->click();
    QCOMPARE(m_form->jobList().count(), 1);
    m_form->setBusy(false);
    control<QPushButton>("PushButton5")->click();
    QCOMPARE(m_form->jobList().count(), 0);
}

void TestForm1::accessibilityTree()
{
    open();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    QAccessibleInterface* window = accessible(m_form.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Ferrowick Quandel"));
    // Text1 and PushButton3 carry accessible names that differ from their shown text, and the
    // button's shown text is "...".
    QCOMPARE(accessible(control<QWidget>("Text1"))->text(QAccessible::Name), QStringLiteral("Output folder"));
    QCOMPARE(accessible(control<QWidget>("PushButton3"))->text(QAccessible::Name),
             QStringLiteral("Choose output folder"));
    QCOMPARE(accessible(control<QWidget>("PushButton3"))->role(), QAccessible::Button);
    QCOMPARE(accessible(control<QWidget>("ListView1"))->text(QAccessible::Name),
             QStringLiteral("RAR files to convert"));
    QCOMPARE(accessible(control<QWidget>("Frame3"))->text(QAccessible::Name), QStringLiteral("Save Option"));
    QCOMPARE(accessible(control<QWidget>("Frame4"))->role(), QAccessible::Grouping);
    // Frame4 has no title, so its group has an empty name.
    QCOMPARE(accessible(control<QWidget>("Frame4"))->text(QAccessible::Name), QString());
    // The controls are reached from the window, as a screen reader walks the tree.
    QStringList names;
    // Walking the window's direct accessible children must reach both the list and the bar.
    for (int i = 0; i < window->childCount(); ++i)
        names.append(window->child(i)->text(QAccessible::Name));
    QVERIFY2(names.contains(QStringLiteral("RAR files to convert")) && names.contains(QStringLiteral("Progress Bar")),
             qPrintable(names.join(QLatin1Char('|'))));

    // The bar: its caption is its name, its value readable. (The offscreen platform has no accessibility
    // bridge, so the change events cannot be watched; the interfaces are asked directly.)
    auto* bar = control<CaptionProgressBar>("ProgressBar1");
    QAccessibleInterface* barAccessible = accessible(bar);
    QCOMPARE(barAccessible->text(QAccessible::Name), QStringLiteral("Progress Bar"));
    QVERIFY(barAccessible->valueInterface());
    QCOMPARE(barAccessible->valueInterface()->currentValue().toInt(), 0);
    // Setting the value and the caption changes what the accessible interface reports.
    bar->setValue(40);
    bar->setCaption(QStringLiteral("Processing: a.rar"));
    QCOMPARE(barAccessible->text(QAccessible::Name), QStringLiteral("Processing: a.rar"));
    QCOMPARE(barAccessible->valueInterface()->currentValue().toInt(), 40);
}

void TestForm1::longCaptionKeepsBothEnds()
{
    open();
    auto* bar = control<CaptionProgressBar>("ProgressBar1");
    // 200 'd' characters make the caption far wider than the bar.
    const QString folder = QStringLiteral("/srv/") + QString(200, QLatin1Char('d')) + QStringLiteral("/Comics 2021");
    bar->setCaption(QStringLiteral("Reading: ") + folder);
    // Shown without its middle, within the bar; the caption and the accessible name keep it whole.
    const QString shown = bar->text();
    QVERIFY2(shown.startsWith(QStringLiteral("Reading: /srv/")) && shown.endsWith(QStringLiteral("/Comics 2021")),
             qPrintable(shown));
    QVERIFY(bar->fontMetrics().horizontalAdvance(shown) < bar->width());
    QCOMPARE(bar->caption(), QStringLiteral("Reading: ") + folder);
    QCOMPARE(accessible(bar)->text(QAccessible::Name), QStringLiteral("Reading: ") + folder);
    // A short caption is shown whole again.
    bar->setCaption(QStringLiteral("Progress Bar"));
    QCOMPARE(bar->text(), QStringLiteral("Progress Bar"));
}

void TestForm1::closingDuringLoadEndsItQuietly()
{
    // One sample archive gives the load something to read.
    writeFile(Samples::folder(m_appFolder->path()) + QStringLiteral("a.rar"), "Rar!");
    open();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // The close arrives while the load lets events run; no question may follow (none is scripted).
    QTimer::singleShot(0, m_form.get(), [this] { m_form->close(); });
    // The load processes events, so the queued close fires mid-load. Afterwards a stop is
    // requested, the form is hidden and the list is empty.
    control<QPushButton>("PushButton6")->click();
    QVERIFY(Lifetime::stopRequested());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->jobList().count(), 0);
    QVERIFY(m_prompts.shown().isEmpty());
}

// At 1.5x on a 1024 x 768 screen the window has 683 x 512 logical pixels, less its title bar and borders.
void TestForm1::fitsASmallScreen()
{
    open();
    // 1024 / 1.5 is 682.67, rounded to 683, and 768 / 1.5 is 512. With 16 x 32 of decorations, the
    // minimum may be at most 667 x 480.
    const QSize screen(683, 512);
    const QSize decorations(16, 32);
    const QSize minimum = m_form->minimumSize();
    QVERIFY2(minimum.width() + decorations.width() <= screen.width() &&
                 minimum.height() + decorations.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
    // It opens at a size that fits, and at most the design's.
    const QSize first = m_form->firstSize(screen);
    QVERIFY(first.width() + decorations.width() <= screen.width());
    QVERIFY(first.height() + decorations.height() <= screen.height());
    // On a large screen the form opens at the design size.
    QCOMPARE(m_form->firstSize(QSize(1920, 1080)), Form1::designSize());

    // At its smallest every control is whole, inside the window, and none covers another.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->resize(minimum);
    QTRY_COMPARE(m_form->size(), minimum);
    QList<QWidget*> controls;
    // Only named, visible, direct children are checked, and there must be at least ten; nested
    // controls sit inside a frame's geometry.
    for (QWidget* child : m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->objectName().isEmpty() && child->isVisible())
            controls.append(child);
    }
    QVERIFY(controls.size() >= 10);
    // Pairwise: each control lies inside the form's rect, and no two overlap.
    for (QWidget* a : std::as_const(controls)) {
        QVERIFY2(m_form->rect().contains(a->geometry()), qPrintable(a->objectName()));
        for (QWidget* b : std::as_const(controls))
            QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                     qPrintable(a->objectName() + QLatin1Char('/') + b->objectName()));
    }
    QVERIFY(control<QWidget>("ListView1")->height() >= 60);
}

// Made larger, the window gives the height to the job list and the width to every control across it.
void TestForm1::theListTakesTheRoom()
{
    open();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QRect list = control<QWidget>("ListView1")->geometry();
    const QRect start = control<QWidget>("PushButton2")->geometry();
    const QRect addAll = control<QWidget>("PushButton4")->geometry();
    // 200 pixels wider and 300 higher than the design.
    m_form->resize(Form1::designSize() + QSize(200, 300));
    // The list takes all 300 pixels of extra height and all 200 of extra width, and the controls
    // below it move down by 300.
    QTRY_COMPARE(control<QWidget>("ListView1")->height(), list.height() + 300);
    QCOMPARE(control<QWidget>("ListView1")->width(), list.width() + 200);
    QCOMPARE(control<QWidget>("PushButton2")->y(), start.y() + 300);
    QCOMPARE(control<QWidget>("PushButton2")->width(), start.width() + 200);
    // The two button columns share the extra width: PushButton4 moves right 100 and widens by 100,
    // from 256 to 356.
    QCOMPARE(control<QWidget>("PushButton4")->geometry(), addAll.translated(100, 300).adjusted(0, 0, 100, 0));
    // QRect::right is x + width - 1, so width - 9 leaves an 8-pixel margin: in a 736-wide form the
    // button ends at column 727, and columns 728 to 735 stay free.
    QCOMPARE(control<QWidget>("PushButton8")->geometry().right(), m_form->width() - 9);
    QCOMPARE(control<QWidget>("ProgressBar1")->geometry().bottom(), m_form->height() - 9);
}

// "ferrowick-quandel a.rar b.cbr", as a file manager starts it: the files join the list, relative names
// made whole.
void TestForm1::openedWithFiles()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.rar")), "Rar!");
    writeFile(dir.filePath(QStringLiteral("b.cbr")), "Rar!");
    open();
    // A row already in the list; the opened files go after it.
    m_form->jobList().append(QStringLiteral("/in/first.rar"));
    const QString before = QDir::currentPath();
    // A relative name is resolved against the current folder at the time of the call, so the case
    // switches to dir and back before checking.
    QVERIFY(QDir::setCurrent(dir.path()));
    m_form->openFiles({dir.filePath(QStringLiteral("a.rar")), QStringLiteral("b.cbr")});
    QDir::setCurrent(before);
    QCOMPARE(m_form->jobList().count(), 3);
    // An absolute path is kept as given, and "b.cbr" becomes its full path in dir.
    QCOMPARE(m_form->jobList().text(2), dir.filePath(QStringLiteral("a.rar")));
    QCOMPARE(m_form->jobList().text(3), QDir(dir.path()).absoluteFilePath(QStringLiteral("b.cbr")));
    QVERIFY(m_prompts.shown().isEmpty());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
