#pragma once

#include <QFileSystemModel>

// The file system model behind the Files tab's list; columns are the base
// model's: 0 name, 1 size, 2 type, 3 date modified.
class FileTableModel : public QFileSystemModel
{
    Q_OBJECT

public:
    explicit FileTableModel(QObject *parent = nullptr);

    using QFileSystemModel::index;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
