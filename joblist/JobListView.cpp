#include "JobListView.h"

JobListView::JobListView(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnCount(1);
}

void JobListView::append(const QString& path)
{
    auto* item = new QTreeWidgetItem(this);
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
