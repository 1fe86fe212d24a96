#include "gui/files/FileTableModel.h"

FileTableModel::FileTableModel(QObject *parent) : QFileSystemModel(parent) {}

QModelIndex FileTableModel::index(int row, int column, const QModelIndex &parent) const
{
    return QFileSystemModel::index(row, column, parent);
}

int FileTableModel::rowCount(const QModelIndex &parent) const
{
    return QFileSystemModel::rowCount(parent);
}

int FileTableModel::columnCount(const QModelIndex &parent) const
{
    return QFileSystemModel::columnCount(parent);
}

QVariant FileTableModel::data(const QModelIndex &index, int role) const
{
    return QFileSystemModel::data(index, role);
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return QFileSystemModel::headerData(section, orientation, role);
}
