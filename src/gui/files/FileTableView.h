#pragma once

#include <QTableView>

class QMenu;
class QAction;

// The Files tab's list: keeps the path of the current row, shows a hand
// cursor over rows and offers Save As / Export in a context menu. The files of
// a run are drawn indented under the run's row, shown while it is expanded
// (a click on its arrow, or the Right and Left keys). Delete
// asks for the current row's removal, Enter opens it like a double-click.
class FileTableView : public QTableView
{
    Q_OBJECT

public:
    explicit FileTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QString currentSelectedFile() const;

signals:
    void sig_CurrentSelectionDoubleClick(QString strSelectedFile);
    void sig_CurrentSelectionChanged();
    void sig_ContextMenuOpen_triggered();
    void sig_ContextMenuSaveAs_triggered(QAction *pAction);
    void sig_ContextMenuExport_triggered(QAction *pAction);
    void sig_DeleteRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_CurrentSelectionChanged(QModelIndex curr, QModelIndex prev);
    void on_ContextMenuRequested(QPoint pos);
    void on_ContextMenuTriggered(QAction *pAction);

private:
    static constexpr int MIN_NAME_WIDTH = 160;
    // Hides the files of the runs that are not expanded.
    void showExpandedRuns();
    // Expands (1), collapses (0) or toggles (-1) the run on idx's row; false
    // when that changed nothing (not a run's row, or already so).
    bool toggleRun(const QModelIndex &idx, int iExpand);
    // The name column as wide as its names, at most a little over half the view.
    void fitNameColumn();
    QString strSelectedPath;
    QMenu *pContextMenu = nullptr;
};
