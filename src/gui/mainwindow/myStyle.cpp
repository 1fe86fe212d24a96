/*
 * Wraps a base style, using Fusion when none is given. styleHint answers 0 for SH_ComboBox_Popup,
 * and drawPrimitive skips focus rectangles on tab bars. Every other request goes to QProxyStyle
 * unchanged.
 */
#include "gui/mainwindow/myStyle.h"

#include <QStyleFactory>
#include <QTabBar>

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

void myStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    // The selected tab's colour already shows where the focus is.
    if (element == PE_FrameFocusRect && qobject_cast<const QTabBar *>(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
