#pragma once

#include <QList>
#include <QString>

// The model codes of the VEX family: names and which models stack.
class VexModels
{
public:
    static QString name(int iModel);
    // Every model code the family has, by series, newest first.
    static QList<int> supported();
    static bool isStackable(int iModel);
};
