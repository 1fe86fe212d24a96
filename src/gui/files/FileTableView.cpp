/*
 * Table view for the Files tab's list, working with FileTableModel through its roles.
 * ROLE_ROW_KIND picks how FileNameDelegate draws the name cell, ROLE_RUN_EXPANDED sets a run's
 * arrow, and ROLE_FILE_PATH gives the path kept for the current row. setModel wires the model's
 * reset, insert, remove, layout and data signals to showExpandedRuns, which hides each row the
 * model reports hidden, and to fitNameColumn, which sizes the name column. Clicks on a run's arrow
 * and the Right, Left, + and - keys go through toggleRun to the model's setRunExpanded, whose
 * sig_RunExpansionChanged applies the hidden rows again. Showing the view refreshes the model and
 * starts its polling, hiding stops it, and the context menu's choices leave as signals carrying
 * the chosen QAction.
 */
#include "gui/files/FileTableView.h"

#include "core/export/ExportFormat.h"
#include "core/params/ValueFormat.h"

#include "gui/files/FileTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>

namespace {
// Values stored as the menu actions' data: ACTION_OPEN is this menu's own entry, ACTION_SAVEAS_VWF
// matches the iActionCode of the registry format whose Save As text is replaced, and any other
// code is looked up in ExportRegistry when triggered.
enum : int
{
    ACTION_OPEN = 4096,
    ACTION_SAVEAS_VWF = 4113,
};

// Draws a run's row with an arrow that shows whether its files are shown, and
// the run's files indented under it with a branch line leading to them.
class FileNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Chooses by row kind: a run's row goes to paintRun, a file of no run is painted as usual, and
    // a run's file is painted in two passes so the selection fills the whole cell while its text
    // and icon start kIndent pixels in.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int iKind = index.data(FileTableModel::ROLE_ROW_KIND).toInt();
        if (iKind == FileTableModel::ROW_RUN) {
            paintRun(painter, option, index);
            return;
        }
        if (iKind != FileTableModel::ROW_RUN_FILE) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Background and selection across the whole cell, text after the branch.
        const QString strText = opt.text;
        const QIcon icon = opt.icon;
        // First pass: the item with no text and no icon, so only background, selection and focus
        // are drawn across the full rect.
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *pWidget = option.widget;
        QStyle *pStyle = pWidget ? pWidget->style() : QApplication::style();
        pStyle->drawControl(QStyle::CE_ItemViewItem, &opt, painter, pWidget);

        const int iIndent = kIndent;
        const QRect r = option.rect;
        painter->save();
        QColor line = option.palette.color(QPalette::Text);
        line.setAlpha(110);
        painter->setPen(QPen(line, 1));
        // The branch is an L: a vertical stroke at half the indent from the row's top to its
        // middle, then a horizontal one ending 3 pixels short of the text; with kIndent 24 it
        // stands at left + 12 and ends at left + 21.
        const int x = r.left() + iIndent / 2;
        painter->drawLine(x, r.top(), x, r.center().y());
        painter->drawLine(x, r.center().y(), r.left() + iIndent - 3, r.center().y());
        painter->restore();

        QStyleOptionViewItem textOpt(opt);
        textOpt.rect = r.adjusted(iIndent, 0, 0, 0);
        textOpt.text = strText;
        textOpt.icon = icon;
        if (!icon.isNull())
            textOpt.features |= QStyleOptionViewItem::HasDecoration;
        // No background and no focus frame in the second pass, or they would be painted again over
        // the branch line.
        textOpt.backgroundBrush = Qt::NoBrush;
        textOpt.state &= ~QStyle::State_HasFocus;
        pStyle->drawControl(QStyle::CE_ItemViewItem, &textOpt, painter, pWidget);
    }

    // Widens the hint so the full name fits: a run's file by the indent, a run's row by the arrow
    // plus what the bold font adds over the regular one; fitNameColumn reads these through
    // sizeHintForColumn.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int iKind = index.data(FileTableModel::ROLE_ROW_KIND).toInt();
        if (iKind == FileTableModel::ROW_RUN_FILE)
            size.rwidth() += kIndent;
        else if (iKind == FileTableModel::ROW_RUN) {
            // The arrow, and the run's name drawn in bold.
            QFont bold = option.font;
            bold.setBold(true);
            const QString strText = index.data().toString();
            size.rwidth() += kArrow + QFontMetrics(bold).horizontalAdvance(strText)
                - QFontMetrics(option.font).horizontalAdvance(strText);
        }
        return size;
    }

    // Used by both paint and sizeHint, so the text's offset and the width asked for move together.
    static constexpr int kIndent = 24;
    // mousePressEvent treats the first kArrow pixels of the name cell as the arrow, the same width
    // paintRun leaves for it.
    static constexpr int kArrow = 18; // the run's arrow, clicked to show or hide its files

private:
    // Draws the whole background without text first, then the arrow in a 12 by 12 box 3 pixels in
    // and centred in height, then the bold text shifted right by kArrow with no background so the
    // arrow stays visible.
    void paintRun(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget *pWidget = option.widget;
        QStyle *pStyle = pWidget ? pWidget->style() : QApplication::style();
        const QRect r = option.rect;
        opt.rect = r.adjusted(kArrow, 0, 0, 0);
        opt.font.setBold(true);
        // The cell's background under the arrow too.
        QStyleOptionViewItem back(option);
        initStyleOption(&back, index);
        back.text.clear();
        back.icon = QIcon();
        back.features &= ~QStyleOptionViewItem::HasDecoration;
        back.state &= ~QStyle::State_HasFocus;
        pStyle->drawControl(QStyle::CE_ItemViewItem, &back, painter, pWidget);
        QStyleOption arrow;
        arrow.rect = QRect(r.left() + 3, r.center().y() - 6, 12, 12);
        arrow.palette = option.palette;
        arrow.state = QStyle::State_Enabled;
        const bool fExpanded = index.data(FileTableModel::ROLE_RUN_EXPANDED).toBool();
        pStyle->drawPrimitive(fExpanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
            &arrow, painter, pWidget);
        opt.backgroundBrush = Qt::NoBrush;
        pStyle->drawControl(QStyle::CE_ItemViewItem, &opt, painter, pWidget);
    }
};
} // namespace

// Single-row selection, and mouse tracking so mouseMoveEvent can set the hand cursor; the delegate
// serves only the name column, so the other columns paint normally.
FileTableView::FileTableView(QWidget *parent)
    : QTableView(parent)
{
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    // Names of one run differ at their end (instrument and segment).
    setTextElideMode(Qt::ElideMiddle);
    // Reachable with Tab too, for Delete, Enter and the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSortingEnabled(true);
    setMouseTracking(true);
    setItemDelegateForColumn(FileTableModel::COL_NAME, new FileNameDelegate(this));
    connect(this, &QWidget::customContextMenuRequested, this, &FileTableView::on_ContextMenuRequested);
}

// Connects the selection model that QTableView::setModel creates and the model's signals;
// UniqueConnection keeps a repeated call from connecting a slot twice.
void FileTableView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FileTableView::on_CurrentSelectionChanged, Qt::UniqueConnection);
    // Column 2 is COL_TYPE in the model's enum; size (1) is fixed at 100 pixels and modified (3)
    // fits its content.
    hideColumn(2);
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    // The names get the room they need (up to a share of the view, elided in
    // the middle beyond it); the columns after them scroll into view.
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setStretchLastSection(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // Duration and every column after it fit their content; the loop ends at the model's own
    // column count.
    for (int c = FileTableModel::COL_DURATION; c < model->columnCount(); ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setMinimumWidth(250);
    setColumnWidth(1, 100);
    // Polling follows visibility from the start; showEvent and hideEvent keep it in step
    // afterwards.
    if (auto *pModel = qobject_cast<FileTableModel *>(model))
        pModel->setPolling(isVisible());
    // New or renamed rows may need another width.
    connect(
        model, &QAbstractItemModel::modelReset, this, &FileTableView::fitNameColumn, Qt::UniqueConnection);
    connect(
        model, &QAbstractItemModel::rowsInserted, this, &FileTableView::fitNameColumn, Qt::UniqueConnection);
    connect(
        model, &QAbstractItemModel::dataChanged, this, &FileTableView::fitNameColumn, Qt::UniqueConnection);
    // A run's files show while it is expanded.
    connect(
        model, &QAbstractItemModel::modelReset, this, &FileTableView::showExpandedRuns, Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsInserted, this, &FileTableView::showExpandedRuns,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FileTableView::showExpandedRuns,
        Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FileTableView::showExpandedRuns,
        Qt::UniqueConnection);
    // A file that joined a run after it was listed (a new segment) is hidden with it.
    connect(model, &QAbstractItemModel::dataChanged, this, &FileTableView::showExpandedRuns,
        Qt::UniqueConnection);
    if (auto *pModel = qobject_cast<FileTableModel *>(model))
        connect(pModel, &FileTableModel::sig_RunExpansionChanged, this, &FileTableView::showExpandedRuns,
            Qt::UniqueConnection);
    // The connections fire only on later changes, so rows already present are hidden and measured
    // here.
    showExpandedRuns();
    fitNameColumn();
}

// Asks the model about every row, so any number of runs changing at once is handled by one call.
void FileTableView::showExpandedRuns()
{
    auto *pModel = qobject_cast<FileTableModel *>(model());
    if (!pModel)
        return;
    for (int r = 0; r < pModel->rowCount(); ++r)
        setRowHidden(r, pModel->isRowHidden(r));
}

// Example: iExpand -1 on a collapsed run wants true and returns true; iExpand 1 on an expanded run
// wants true, changes nothing and returns false, which keyPressEvent uses to pass the key on.
bool FileTableView::toggleRun(const QModelIndex &idx, int iExpand)
{
    auto *pModel = qobject_cast<FileTableModel *>(model());
    if (!pModel || !idx.isValid()
        || idx.data(FileTableModel::ROLE_ROW_KIND).toInt() != FileTableModel::ROW_RUN)
        return false;
    const bool fExpanded = idx.data(FileTableModel::ROLE_RUN_EXPANDED).toBool();
    const bool fWanted = iExpand < 0 ? !fExpanded : iExpand > 0;
    pModel->setRunExpanded(idx.row(), fWanted);
    return fWanted != fExpanded;
}

// Example: names wanting 300 pixels in a 400-pixel viewport: 400 * 11 / 20 is 220, so the column
// gets 220 and longer names are elided; in a 200-pixel viewport the cap becomes MIN_NAME_WIDTH,
// 160, which is also the floor.
void FileTableView::fitNameColumn()
{
    if (!model())
        return;
    const int iWanted = sizeHintForColumn(FileTableModel::COL_NAME) + 8;
    const int iMax = qMax(MIN_NAME_WIDTH, viewport()->width() * 11 / 20);
    setColumnWidth(FileTableModel::COL_NAME, qBound(MIN_NAME_WIDTH, iWanted, iMax));
}

// The cap depends on the viewport's width, so each resize computes it again.
void FileTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitNameColumn();
}

QString FileTableView::currentSelectedFile() const
{
    // The path stored at the last current-row change, passed through PathNormalize.
    return PathNormalize(strSelectedPath);
}

void FileTableView::on_CurrentSelectionChanged(QModelIndex curr, QModelIndex)
{
    // An invalid current index (nothing current) clears the path before the signal goes out.
    strSelectedPath = curr.isValid() ? curr.data(FileTableModel::ROLE_FILE_PATH).toString() : QString();
    emit sig_CurrentSelectionChanged();
}

// Handles selection itself: a left click in the arrow zone of a run's row toggles the run, selects
// the row and ends there; otherwise a click on a selected row deselects it and any other click
// selects that row alone, and then the base handler runs.
void FileTableView::mousePressEvent(QMouseEvent *event)
{
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && selectionModel()) {
        const QModelIndex idx = indexAt(event->pos());
        // A click on a run's arrow shows or hides its files.
        if (event->button() == Qt::LeftButton && idx.column() == FileTableModel::COL_NAME
            && event->pos().x() < visualRect(idx).left() + FileNameDelegate::kArrow && toggleRun(idx, -1)) {
            selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
        if (selectionModel()->isSelected(idx))
            selectionModel()->setCurrentIndex(idx, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        else
            selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QTableView::mousePressEvent(event);
}

// A double-click on a selected row emits both the standard doubleClicked and the path signal; on a
// row that is not selected, such as one the first press of the pair deselected, nothing opens and
// a release goes to mouseReleaseEvent in place of the base handler.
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
    // Hand cursor over any cell, arrow over empty space below the rows.
    viewport()->setCursor(indexAt(event->pos()).isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

void FileTableView::keyPressEvent(QKeyEvent *event)
{
    // Keys act only when the current row is also selected, since a click on a selected row
    // deselects it while it stays current.
    const bool fCurrent = currentIndex().isValid() && selectionModel()
        && selectionModel()->isRowSelected(currentIndex().row(), currentIndex().parent());
    if (fCurrent && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Delete) {
            emit sig_DeleteRequested();
            return;
        }
        // Return with no modifier and keypad Enter, which carries KeypadModifier, both open the
        // current file; Enter with other modifiers falls through.
        if (event->key() == Qt::Key_Return) {
            emit sig_CurrentSelectionDoubleClick(strSelectedPath);
            return;
        }
        // Right and + show a run's files, Left and - hide them.
        const int iKey = event->key();
        // When toggleRun changes nothing (not a run's row, or already in that state) the key falls
        // through, so Right and Left still move between columns.
        if ((iKey == Qt::Key_Right || iKey == Qt::Key_Plus) && toggleRun(currentIndex(), 1))
            return;
        if ((iKey == Qt::Key_Left || iKey == Qt::Key_Minus) && toggleRun(currentIndex(), 0))
            return;
    }
    if (fCurrent && event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier) {
        emit sig_CurrentSelectionDoubleClick(strSelectedPath);
        return;
    }
    QTableView::keyPressEvent(event);
}

// Sizes and durations of files still being written follow while the list is seen.
void FileTableView::showEvent(QShowEvent *event)
{
    if (auto *pModel = qobject_cast<FileTableModel *>(model())) {
        // Refreshing before polling lists files that changed while the view was hidden the moment
        // it appears.
        pModel->refresh();
        pModel->setPolling(true);
    }
    QTableView::showEvent(event);
}

void FileTableView::hideEvent(QHideEvent *event)
{
    if (auto *pModel = qobject_cast<FileTableModel *>(model()))
        pModel->setPolling(false);
    QTableView::hideEvent(event);
}

void FileTableView::on_ContextMenuRequested(QPoint pos)
{
    // Nothing opens over empty space; the menu is built on the first request and reused, so the
    // registry is read only at that first build.
    if (!indexAt(pos).isValid())
        return;
    if (!pContextMenu) {
        pContextMenu = new QMenu(this);
        pContextMenu->addAction(tr("Open"))->setData(ACTION_OPEN);
        pContextMenu->addSeparator();
        QMenu *saveAs = pContextMenu->addMenu(tr("Save As"));
        QMenu *exportMenu = pContextMenu->addMenu(tr("Export"));
        for (const EXPORT_FORMAT &format : ExportRegistry::formats()) {
            // Formats without an action code or a writer get no entry; fExport sends a format to
            // Export, otherwise to Save As.
            if (format.iActionCode == 0 || !format.fnWrite)
                continue;
            // This menu's waveform entry has always read without the dot.
            const QString strText
                = format.iActionCode == ACTION_SAVEAS_VWF ? tr("VEX Files (*VWF)") : format.filter();
            (format.fExport ? exportMenu : saveAs)->addAction(strText)->setData(format.iActionCode);
        }
        connect(pContextMenu, &QMenu::triggered, this, &FileTableView::on_ContextMenuTriggered);
    }
    pContextMenu->popup(viewport()->mapToGlobal(pos));
}

// Maps the action's data back: ACTION_OPEN, or a code the registry knows, whose fExport picks the
// signal; any other code is ignored. The QAction is passed on so receivers can read its data.
void FileTableView::on_ContextMenuTriggered(QAction *pAction)
{
    const int d = pAction->data().toInt();
    if (d == ACTION_OPEN)
        emit sig_ContextMenuOpen_triggered();
    else if (const EXPORT_FORMAT *pFormat = ExportRegistry::byActionCode(d)) {
        if (pFormat->fExport)
            emit sig_ContextMenuExport_triggered(pAction);
        else
            emit sig_ContextMenuSaveAs_triggered(pAction);
    }
}
