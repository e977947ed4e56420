#include "JobListView.h"

#include "DropPaths.h"
#include "PointerFile.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace {

constexpr int kResultWidth = 170;

// A cell's tool tip is its whole text (the path, or the result), whatever the row holds at the moment
// (the drag gesture moves texts between rows).
class JobItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    QVariant data(int column, int role) const override
    {
        return QTreeWidgetItem::data(column, role == Qt::ToolTipRole ? int(Qt::DisplayRole) : role);
    }
};

} // namespace

JobListView::JobListView(QWidget* parent) : QTreeWidget(parent), m_pointerFolder(PointerFile::defaultFolder())
{
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(1);
    // A long path loses its middle, not its end: the file name stays in sight, the whole path is in the tool tip.
    setTextElideMode(Qt::ElideMiddle);
    // Pressing and moving on a row reorders rows; rows are never dragged out to other windows, but files
    // dragged in from a file manager are taken.
    setDragDropMode(QAbstractItemView::DropOnly);
    // Pointer feedback needs moves without a button held.
    viewport()->setMouseTracking(true);
    setAccessibleName(QStringLiteral("RAR files to convert"));
    setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to right and "
                              "out of window to reveal full names."));
}

void JobListView::append(const QString& path)
{
    auto* item = new JobItem(this);
    item->setText(0, path);
}

int JobListView::count() const
{
    return topLevelItemCount();
}

QString JobListView::text(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row - 1);
    return item ? item->text(0) : QString();
}

void JobListView::remove(int row)
{
    delete takeTopLevelItem(row - 1);
}

void JobListView::clear()
{
    QTreeWidget::clear();
}

void JobListView::createColumn()
{
    setHeaderLabels({QStringLiteral("RAR File(s)"), QStringLiteral("Result")});
    // The paths span what the results leave of the list, also when a scroll bar takes part of it; long paths
    // are shortened instead. The results keep a width of their own, which the user can change.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Interactive);
    header()->resizeSection(1, kResultWidth);
}

void JobListView::setResult(int row, const QString& result)
{
    if (QTreeWidgetItem* item = topLevelItem(row - 1))
        item->setText(1, result);
}

QString JobListView::result(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row - 1);
    return item ? item->text(1) : QString();
}

void JobListView::clearList()
{
    if (windowBusy())
        return;
    clear();
}

void JobListView::removeSelected()
{
    if (windowBusy() || count() == 0)
        return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (!selected.isEmpty())
        delete selected.first();
}

bool JobListView::windowBusy() const
{
    return m_locked || window()->cursor().shape() == Qt::WaitCursor;
}

void JobListView::resetWindowPointer()
{
    QWidget* main = window();
    // On its own (no main window around it) the list's pointer is its own business.
    if (main != this && !windowBusy())
        main->unsetCursor();
}

int JobListView::dragItemRow() const
{
    return m_dragItem.isValid() ? m_dragItem.row() + 1 : 0;
}

void JobListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        removeSelected();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void JobListView::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    QTreeWidget::mousePressEvent(event);
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint()))
        itemClick(item);
}

void JobListView::mouseMoveEvent(QMouseEvent* event)
{
    resetWindowPointer();
    if (!m_dragging) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // The view's own press-and-move selection is replaced by the reorder gesture.
    dragStep(event->position().toPoint());
}

void JobListView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    viewport()->setCursor(Qt::ArrowCursor);
    QTreeWidget::mouseReleaseEvent(event);
}

void JobListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    removeSelected();
}

void JobListView::startDrag(Qt::DropActions) {}

bool JobListView::acceptFileList(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (m_locked || !data || DropPaths::fileList(*data).isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void JobListView::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFileList(event);
}

void JobListView::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFileList(event);
}

void JobListView::dropEvent(QDropEvent* event)
{
    if (acceptFileList(event))
        Q_EMIT pathsDropped(DropPaths::fileList(*event->mimeData()));
}

void JobListView::itemClick(QTreeWidgetItem* item)
{
    // Read at every click so that a replaced file shows at once; a missing one keeps the pointer shown.
    if (const std::optional<QCursor> cursor = PointerFile::load(m_pointerFolder, QStringLiteral("drag.ico")))
        viewport()->setCursor(*cursor);
    m_dragItem = indexFromItem(item);
}

void JobListView::dragStep(const QPoint& position)
{
    QTreeWidgetItem* target = itemAt(position);
    QTreeWidgetItem* dragged = m_dragItem.isValid() ? itemFromIndex(m_dragItem) : nullptr;
    if (m_locked || !target || !dragged)
        return;
    const QString draggedText = dragged->text(0);
    const QString draggedResult = dragged->text(1);
    if (target->text(0) == draggedText)
        return;

    // The path changes places with each row between its row and the target in turn, as it would if the
    // pointer had crossed them one by one; rows holding the same path are passed over, never swapped.
    int from = indexOfTopLevelItem(dragged);
    const int to = indexOfTopLevelItem(target);
    const int step = to > from ? 1 : -1;
    for (int row = from + step; row != to + step; row += step) {
        QTreeWidgetItem* crossed = topLevelItem(row);
        if (crossed->text(0) == draggedText)
            continue;
        // A row's result goes with its path.
        topLevelItem(from)->setText(0, crossed->text(0));
        topLevelItem(from)->setText(1, crossed->text(1));
        crossed->setText(0, draggedText);
        crossed->setText(1, draggedResult);
        from = row;
    }
    setCurrentItem(target);
    m_dragItem = indexFromItem(target);
    scrollNear(target, position.y());
}

void JobListView::scrollNear(QTreeWidgetItem* target, int y)
{
    // Bands one row high at the list's top and bottom edges, in the list's own coordinates.
    const int band = qMax(visualItemRect(target).height(), 1);
    if (y < band) {
        if (QTreeWidgetItem* above = itemAbove(target))
            scrollToItem(above);
    } else if (y >= viewport()->height() - band) {
        if (QTreeWidgetItem* below = itemBelow(target))
            scrollToItem(below);
    }
}
