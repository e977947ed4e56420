/*
 * Drives a JobListView inside a shown top-level window with synthesized mouse and key events. It
 * checks the columns, tool tips, removal, clearing, drag reordering, auto scroll and pointer
 * shapes. init builds a fresh window and list before each test function, and cleanup destroys
 * them, so no rows, lock or cursor carry over. The window's wait cursor stands for a busy run:
 * setBusy toggles it. The tests expect removal and clearing to be refused while it is set, but
 * dragging to keep working. The helpers and the list's own calls (text, result, setResult,
 * dragItemRow) count rows from 1, while Qt's topLevelItem counts from 0.
 */
#include "JobListView.h"
#include "PointerFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Texts of all rows, top to bottom, read through the list's 1-based text().
QStringList rows(const JobListView& list)
{
    QStringList result;
    for (int row = 1; row <= list.count(); ++row)
        result.append(list.text(row));
    return result;
}

// 1-based row of the first selected item, or 0 when nothing is selected, matching dragItemRow's 0
// for no row.
int selectedRow(const JobListView& list)
{
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? 0 : list.indexOfTopLevelItem(selected.first()) + 1;
}

} // namespace

class TestJobListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void columnAndToolTip();
    void longPathsKeepTheirFileNameInSight();
    void removal_data();
    void removal();
    void removalWithNothingToRemove();
    void clearList();
    void drag_data();
    void drag();
    void dragItemSurvivesTheGesture();
    void resultsGoWithTheirRows();
    void aLockedListStaysAsItIs();
    void autoScrollAtTheEdges();
    void dragCursor_data();
    void dragCursor();
    void pointerResetUnlessBusy();
    void shippedPointersLoad();

private:
    // Centre of a 1-based row in viewport coordinates, where all mouse events are sent.
    QPoint rowCentre(int row) const { return m_list->visualItemRect(m_list->topLevelItem(row - 1)).center(); }
    void fill(const QStringList& texts);
    void press(const QPoint& at) { QTest::mousePress(m_list->viewport(), Qt::LeftButton, {}, at); }
    void moveTo(const QPoint& at) { QTest::mouseMove(m_list->viewport(), at); }
    // A move with no button held, as the pointer passes over the list.
    void hover(const QPoint& at)
    {
        // Built by hand so the event explicitly carries no pressed button.
        QMouseEvent move(QEvent::MouseMove, at, m_list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_list->viewport(), &move);
    }
    void release(const QPoint& at) { QTest::mouseRelease(m_list->viewport(), Qt::LeftButton, {}, at); }
    // The wait cursor on the window is what marks the list as busy in these tests.
    void setBusy(bool busy) { busy ? m_window->setCursor(Qt::WaitCursor) : m_window->unsetCursor(); }

    std::unique_ptr<QWidget> m_window;
    JobListView* m_list = nullptr;
    // Stays empty, so pointer files are never found unless a test points the list at another
    // folder.
    QTemporaryDir m_noPointers;
};

void TestJobListView::init()
{
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_list = new JobListView(m_window.get());
    m_list->setPointerFolder(m_noPointers.path());
    m_list->createColumn();
    layout->addWidget(m_list);
    m_window->resize(520, 300);
    m_window->show();
    // Waits until the window is on screen, so row rectangles and mouse positions map to real
    // geometry.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestJobListView::cleanup()
{
    // The list is a child of the window and is deleted with it; m_list is cleared so nothing
    // points at the freed list.
    m_window.reset();
    m_list = nullptr;
}

void TestJobListView::fill(const QStringList& texts)
{
    for (const QString& t : texts)
        m_list->append(t);
}

void TestJobListView::columnAndToolTip()
{
    QCOMPARE(m_list->columnCount(), 2);
    QCOMPARE(m_list->headerItem()->text(0), QStringLiteral("RAR File(s)"));
    QCOMPARE(m_list->headerItem()->text(1), QStringLiteral("Result"));
    // The paths and the results span the list.
    QCOMPARE(m_list->header()->sectionSize(0) + m_list->header()->sectionSize(1), m_list->viewport()->width());
    QCOMPARE(m_list->toolTip(), QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                                               "to right and out of window to reveal full names."));
    // Rows stay in insertion order.
    fill({"/in/b.rar", "/in/a.rar", "/in/b.rar"});
    QCOMPARE(rows(*m_list), (QStringList{"/in/b.rar", "/in/a.rar", "/in/b.rar"}));
}

void TestJobListView::longPathsKeepTheirFileNameInSight()
{
    const QString longPath =
        QStringLiteral("/srv/archive/") + QString(300, QLatin1Char('x')) + QStringLiteral("/Photos.rar");
    QStringList many{longPath, "/in/short.rar"};
    // Forty more rows force the vertical scroll bar. This narrows the viewport, so the width
    // checks below run in that narrower case.
    for (int i = 1; i <= 40; ++i)
        many.append(QStringLiteral("/in/r%1.rar").arg(i));
    fill(many);
    // The scroll bar appears only after layout, hence the retrying wait.
    QTRY_VERIFY(m_list->verticalScrollBar()->isVisible());

    // Shortened in the middle, so the end of the path, the file name, shows; no sideways scrolling.
    QCOMPARE(m_list->textElideMode(), Qt::ElideMiddle);
    QCOMPARE(m_list->header()->sectionSize(0) + m_list->header()->sectionSize(1), m_list->viewport()->width());
    QCOMPARE(m_list->horizontalScrollBar()->maximum(), 0);
    const QRect shown = m_list->visualItemRect(m_list->topLevelItem(0));
    QVERIFY(shown.right() < m_list->viewport()->width());
    // Elides with the list's own font and mode at the row's shown width; the result must still end
    // with the file name.
    const QString elided = m_list->fontMetrics().elidedText(longPath, m_list->textElideMode(), shown.width());
    QVERIFY2(elided.endsWith(QStringLiteral("Photos.rar")), qPrintable(elided));

    // The whole path is the row's tool tip, and it follows the path when rows are dragged.
    const auto tip = [&](int row) { return m_list->topLevelItem(row - 1)->data(0, Qt::ToolTipRole).toString(); };
    QCOMPARE(tip(1), longPath);
    QCOMPARE(tip(2), QStringLiteral("/in/short.rar"));
    // Dragging row 1 onto row 2 swaps the two, and each tool tip must travel with its path.
    press(rowCentre(1));
    moveTo(rowCentre(2));
    release(rowCentre(2));
    QCOMPARE(tip(1), QStringLiteral("/in/short.rar"));
    QCOMPARE(tip(2), longPath);
    // The list's own tool tip still shows where there is no row.
    QVERIFY(m_list->toolTip().startsWith(QStringLiteral("Drag and drop files here.")));
}

// Row 2 ("/in/b.rar") is the target. Delete removes the current row and a double-click removes the
// clicked row, unless busy; Backspace removes nothing.
void TestJobListView::removal_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"/in/a.rar", "/in/b.rar", "/in/c.rar"};
    const QStringList withoutB{"/in/a.rar", "/in/c.rar"};
    QTest::newRow("Delete key") << "delete" << false << withoutB;
    QTest::newRow("double-click") << "double-click" << false << withoutB;
    QTest::newRow("Delete key while busy") << "delete" << true << all;
    QTest::newRow("double-click while busy") << "double-click" << true << all;
    QTest::newRow("other keys") << "backspace" << false << all;
}

void TestJobListView::removal()
{
    QFETCH(QString, gesture);
    QFETCH(bool, busy);
    QFETCH(QStringList, expected);
    fill({"/in/a.rar", "/in/b.rar", "/in/c.rar"});
    // Index 1 is row 2.
    m_list->setCurrentItem(m_list->topLevelItem(1));
    setBusy(busy);
    if (gesture == "delete")
        QTest::keyClick(m_list, Qt::Key_Delete); // wherever the pointer is
    else if (gesture == "backspace")
        QTest::keyClick(m_list, Qt::Key_Backspace);
    else
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, rowCentre(2));
    QCOMPARE(rows(*m_list), expected);
}

void TestJobListView::removalWithNothingToRemove()
{
    // On an empty list, Delete, a double-click and clearList must do nothing and not fail.
    QTest::keyClick(m_list, Qt::Key_Delete);
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    m_list->clearList();
    QCOMPARE(m_list->count(), 0);

    fill({"/in/a.rar", "/in/b.rar"});
    // With rows but none selected, Delete removes nothing.
    m_list->clearSelection();
    QTest::keyClick(m_list, Qt::Key_Delete);
    QCOMPARE(rows(*m_list), (QStringList{"/in/a.rar", "/in/b.rar"}));
}

void TestJobListView::clearList()
{
    fill({"/in/a.rar", "/in/b.rar"});
    setBusy(true);
    // Refused while busy: both rows stay.
    m_list->clearList();
    QCOMPARE(m_list->count(), 2);
    setBusy(false);
    m_list->clearList();
    QCOMPARE(m_list->count(), 0);
}

// Each row the pointer passes moves the dragged row one place. For "up and back", E goes ABCDE,
// ABCED, ABECD, AEBCD, then back to ABECD, ending at row 3. A jump from 1 straight to 4 gives
// BCDAE, the same as passing over 2, 3 and 4. Rows whose text equals the dragged row's text are
// not swapped with it.
void TestJobListView::drag_data()
{
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<int>("from");
    QTest::addColumn<QList<int>>("path"); // rows the pointer moves over, in order
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("finalRow"); // where the dragged path ends, selected

    const QStringList five{"A", "B", "C", "D", "E"};
    QTest::newRow("down over three rows")
        << five << 1 << QList<int>{2, 3, 4} << false << QStringList{"B", "C", "D", "A", "E"} << 4;
    QTest::newRow("pointer jumps three rows")
        << five << 1 << QList<int>{4} << false << QStringList{"B", "C", "D", "A", "E"} << 4;
    QTest::newRow("up and back") << five << 5 << QList<int>{4, 3, 2, 3} << false << QStringList{"A", "B", "E", "C", "D"}
                                 << 3;
    QTest::newRow("not blocked while busy")
        << five << 2 << QList<int>{3} << true << QStringList{"A", "C", "B", "D", "E"} << 3;
    QTest::newRow("same text never swaps")
        << QStringList{"A", "A", "B"} << 1 << QList<int>{2} << false << QStringList{"A", "A", "B"} << 1;
    QTest::newRow("same text passed over")
        << QStringList{"A", "X", "A", "B"} << 1 << QList<int>{2, 3, 4} << false << QStringList{"X", "B", "A", "A"} << 4;
    QTest::newRow("same text passed over in one jump")
        << QStringList{"A", "X", "A", "B"} << 1 << QList<int>{4} << false << QStringList{"X", "B", "A", "A"} << 4;
}

void TestJobListView::drag()
{
    QFETCH(QStringList, start);
    QFETCH(int, from);
    QFETCH(QList<int>, path);
    QFETCH(bool, busy);
    QFETCH(QStringList, expected);
    QFETCH(int, finalRow);
    fill(start);
    setBusy(busy);

    press(rowCentre(from));
    // A press alone picks the drag row and does not move anything.
    QCOMPARE(m_list->dragItemRow(), from);
    for (int row : path)
        moveTo(rowCentre(row));
    release(rowCentre(path.last()));

    QCOMPARE(rows(*m_list), expected);
    QCOMPARE(selectedRow(*m_list), finalRow);
    // After release, the selection and the drag row both follow the moved path.
    QCOMPARE(m_list->dragItemRow(), finalRow);
    // Moving without a button held changes nothing.
    hover(rowCentre(1));
    QCOMPARE(rows(*m_list), expected);
}

void TestJobListView::resultsGoWithTheirRows()
{
    fill({"/in/a.rar", "/in/b.rar", "/in/c.rar"});
    // Results are set by 1-based row and must move with their paths when rows are dragged.
    m_list->setResult(1, QStringLiteral("Converted: a.zip"));
    m_list->setResult(3, QStringLiteral("Skipped: missing volume"));
    press(rowCentre(1));
    moveTo(rowCentre(3));
    release(rowCentre(3));
    QCOMPARE(rows(*m_list), (QStringList{"/in/b.rar", "/in/c.rar", "/in/a.rar"}));
    QCOMPARE(m_list->result(2), QStringLiteral("Skipped: missing volume"));
    QCOMPARE(m_list->result(3), QStringLiteral("Converted: a.zip"));
    // The result's tool tip is in column 1 and moves with the row too.
    QCOMPARE(m_list->topLevelItem(2)->data(1, Qt::ToolTipRole).toString(), QStringLiteral("Converted: a.zip"));
}

// While a run goes the list is locked: no reordering, removal, clearing or drop changes it.
void TestJobListView::aLockedListStaysAsItIs()
{
    const QStringList all{"/in/a.rar", "/in/b.rar", "/in/c.rar"};
    fill(all);
    // Each of the three changes below must leave the rows untouched while locked.
    m_list->setLocked(true);
    press(rowCentre(1));
    moveTo(rowCentre(3));
    release(rowCentre(3));
    m_list->setCurrentItem(m_list->topLevelItem(0));
    QTest::keyClick(m_list, Qt::Key_Delete);
    m_list->clearList();
    QCOMPARE(rows(*m_list), all);
    // After unlocking, a plain drag works again.
    m_list->setLocked(false);
    press(rowCentre(1));
    moveTo(rowCentre(2));
    release(rowCentre(2));
    QCOMPARE(rows(*m_list), (QStringList{"/in/b.rar", "/in/a.rar", "/in/c.rar"}));
}

void TestJobListView::dragItemSurvivesTheGesture()
{
    fill({"A", "B", "C", "D"});
    press(rowCentre(1));
    moveTo(rowCentre(2));
    release(rowCentre(2));
    QCOMPARE(rows(*m_list), (QStringList{"B", "A", "C", "D"}));

    // A press on the empty part of the list picks no row; the last dragged path moves on.
    const QPoint empty(20, m_list->viewport()->height() - 5);
    QVERIFY(!m_list->itemAt(empty));
    press(empty);
    // "A" is still the drag row after the release, so it moves from row 2 to row 4: BACD becomes
    // BCDA.
    moveTo(rowCentre(4));
    release(rowCentre(4));
    QCOMPARE(rows(*m_list), (QStringList{"B", "C", "D", "A"}));

    // A removed drag item is gone, not dangling.
    m_list->setCurrentItem(m_list->topLevelItem(3));
    QTest::keyClick(m_list, Qt::Key_Delete);
    // Deleting the drag row clears it to 0; the drag from empty space below must then move
    // nothing.
    QCOMPARE(m_list->dragItemRow(), 0);
    press(empty);
    moveTo(rowCentre(1));
    release(rowCentre(1));
    QCOMPARE(rows(*m_list), (QStringList{"B", "C", "D"}));
}

void TestJobListView::autoScrollAtTheEdges()
{
    QStringList many;
    // Zero-padded names, so each of the forty rows has a distinct text.
    for (int i = 1; i <= 40; ++i)
        many.append(QStringLiteral("/in/r%1.rar").arg(i, 2, 10, QLatin1Char('0')));
    fill(many);
    QScrollBar* bar = m_list->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    const int height = m_list->viewport()->height();
    const QPoint middle(20, height / 2);
    const QPoint bottomEdge(20, height - 2);
    const QPoint topEdge(20, 1);
    // Checks that a row lies under the bottom edge with another below it, so there is room to
    // scroll down.
    QVERIFY(m_list->itemAt(bottomEdge) && m_list->itemBelow(m_list->itemAt(bottomEdge)));

    press(rowCentre(1));
    moveTo(middle);
    // Away from the edges the list does not scroll.
    QCOMPARE(bar->value(), 0); // nothing scrolls away from the edges
    moveTo(bottomEdge);
    // Scrolling may come after the move event, so the check retries.
    QTRY_VERIFY(bar->value() > 0);
    const int scrolled = bar->value();
    moveTo(middle);
    QCOMPARE(bar->value(), scrolled);
    moveTo(topEdge);
    QTRY_VERIFY(bar->value() < scrolled);
    release(topEdge);
}

void TestJobListView::dragCursor_data()
{
    // Empty content means no file at all; anything else is written as a broken drag.ico.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("unreadable") << QByteArray("not an icon");
}

void TestJobListView::dragCursor()
{
    QFETCH(QByteArray, content);
    fill({"A", "B"});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The shipped drag.ico is expected next to the test binary.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/drag.ico", folder.filePath("drag.ico")));
    m_list->setPointerFolder(folder.path());

    press(rowCentre(1));
    // With a loadable drag.ico, a press sets a bitmap cursor on the viewport, and release sets the
    // arrow.
    QCOMPARE(m_list->viewport()->cursor().shape(), Qt::BitmapCursor);
    release(rowCentre(1));
    QCOMPARE(m_list->viewport()->cursor().shape(), Qt::ArrowCursor);

    QVERIFY(QFile::remove(folder.filePath("drag.ico")));
    if (!content.isEmpty()) {
        QFile bad(folder.filePath("drag.ico"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(content);
    }
    // With the file missing or unreadable, a press must leave the viewport's existing cursor (here
    // a cross) as it was.
    m_list->viewport()->setCursor(Qt::CrossCursor);
    press(rowCentre(2));
    QCOMPARE(m_list->viewport()->cursor().shape(), Qt::CrossCursor);
    release(rowCentre(2));
}

void TestJobListView::pointerResetUnlessBusy()
{
    fill({"A"});
    m_window->setCursor(Qt::PointingHandCursor);
    hover(rowCentre(1));
    // Hovering a row resets the window cursor to the arrow.
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);

    setBusy(true);
    hover(QPoint(30, 40));
    // While busy, the wait cursor is kept.
    QCOMPARE(m_window->cursor().shape(), Qt::WaitCursor);
}

void TestJobListView::shippedPointersLoad()
{
    const QString folder = QCoreApplication::applicationDirPath();
    // Loads the pointer files shipped beside the test binary. Each loads at 32 by 32, the hand's
    // hot spot must be (6, 1), and a missing file gives no value.
    const std::optional<QCursor> drag = PointerFile::load(folder, "drag.ico");
    QVERIFY(drag.has_value());
    QCOMPARE(drag->pixmap().size(), QSize(32, 32));
    const std::optional<QCursor> hand = PointerFile::load(folder, "HAND-M.CUR");
    QVERIFY(hand.has_value());
    QCOMPARE(hand->pixmap().size(), QSize(32, 32));
    QCOMPARE(hand->hotSpot(), QPoint(6, 1));
    QVERIFY(!PointerFile::load(folder, "no-such-pointer.cur").has_value());
}

// Widgets are needed here, so this runs with a full GUI application, unlike the row tests.
QTEST_MAIN(TestJobListView)
#include "tst_joblistview.moc"
