#include "gui/files/FileTableView.h"

#include "core/params/ValueFormat.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

namespace {
enum : int {
    ACTION_OPEN = 4096,
    ACTION_SAVEAS_FIRST = 4113,
    ACTION_SAVEAS_LAST = 4116,
    ACTION_EXPORT_TXT = 8209,
    ACTION_EXPORT_CSV = 8210,
};
}

FileTableView::FileTableView(QWidget *parent) : QTableView(parent)
{
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSortingEnabled(true);
    setMouseTracking(true);
    connect(this, &QWidget::customContextMenuRequested, this, &FileTableView::on_ContextMenu_requested);
}

void FileTableView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                &FileTableView::on_CurrentSelectionChanged, Qt::UniqueConnection);
    hideColumn(2);
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    header->setMinimumWidth(250);
    setColumnWidth(1, 100);
}

QString FileTableView::currentSelectedFile() const
{
    return PathNormalize(strSelectedPath);
}

void FileTableView::on_CurrentSelectionChanged(QModelIndex curr, QModelIndex)
{
    auto *fsModel = qobject_cast<QFileSystemModel *>(model());
    strSelectedPath = (fsModel && curr.isValid()) ? fsModel->filePath(curr) : QString();
    emit sig_CurrentSelectionChanged();
}

void FileTableView::mousePressEvent(QMouseEvent *event)
{
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && selectionModel()) {
        const QModelIndex idx = indexAt(event->pos());
        if (selectionModel()->isSelected(idx))
            selectionModel()->setCurrentIndex(idx, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        else
            selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QTableView::mousePressEvent(event);
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex idx = indexAt(event->pos());
    if (!idx.isValid())
        return;
    if (selectionModel() && selectionModel()->isSelected(idx)) {
        emit doubleClicked(idx);
        emit sig_CurrentSelectionDoubleClick(strSelectedPath);
        return;
    }
    QMouseEvent release(QEvent::MouseButtonRelease, event->localPos(), event->windowPos(), event->screenPos(),
                        event->button(), event->buttons(), event->modifiers());
    mouseReleaseEvent(&release);
}

void FileTableView::mouseMoveEvent(QMouseEvent *event)
{
    viewport()->setCursor(indexAt(event->pos()).isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

void FileTableView::on_ContextMenu_requested(QPoint pos)
{
    if (!indexAt(pos).isValid())
        return;
    if (!pContextMenu) {
        pContextMenu = new QMenu(this);
        QMenu *saveAs = pContextMenu->addMenu(tr("Save As"));
        saveAs->addAction(tr("VEX Files (*VWF)"))->setData(ACTION_SAVEAS_FIRST);
        QMenu *exportMenu = pContextMenu->addMenu(tr("Export"));
        exportMenu->addAction(tr("Text Files (.txt)"))->setData(ACTION_EXPORT_TXT);
        exportMenu->addAction(tr("Comma Separated Values Files (*.csv)"))->setData(ACTION_EXPORT_CSV);
        connect(pContextMenu, &QMenu::triggered, this, &FileTableView::on_ContextMenu_triggered);
    }
    pContextMenu->popup(viewport()->mapToGlobal(pos));
}

void FileTableView::on_ContextMenu_triggered(QAction *pAction)
{
    const int d = pAction->data().toInt();
    if (d == ACTION_OPEN)
        emit sig_ContextMenuOpen_triggered();
    else if (d >= ACTION_SAVEAS_FIRST && d <= ACTION_SAVEAS_LAST)
        emit sig_ContextMenuSaveAs_triggered(pAction);
    else if (d == ACTION_EXPORT_TXT || d == ACTION_EXPORT_CSV)
        emit sig_ContextMenuExport_triggered(pAction);
}
