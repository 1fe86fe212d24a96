#include "gui/mainwindow/myStyle.h"

#include <QStyleFactory>

myStyle::myStyle(QStyle *pBase)
    : QProxyStyle(pBase ? pBase : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

myStyle::~myStyle() = default;

int myStyle::styleHint(
    StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
