/*
 * Event filter: when a watched popup window hides, it clears Qt::WA_UnderMouse on widgets the
 * cursor has left and repaints them, one event-loop turn later.
 */
#include "gui/mainwindow/PopupHoverReset.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QWidget>

PopupHoverReset::PopupHoverReset(QObject *parent)
    : QObject(parent)
{
}

bool PopupHoverReset::eventFilter(QObject *watched, QEvent *event)
{
    // Only Hide events of popup windows schedule the sweep, and every event is passed on
    // unchanged.
    if (event->type() == QEvent::Hide && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->windowType() == Qt::Popup) {
        // After the popup has given the mouse back.
        QTimer::singleShot(0, this, &PopupHoverReset::clearStaleHover);
    }
    return QObject::eventFilter(watched, event);
}

void PopupHoverReset::clearStaleHover()
{
    const QPoint ptCursor = QCursor::pos();
    for (QWidget *pWidget : QApplication::allWidgets()) {
        if (!pWidget->testAttribute(Qt::WA_UnderMouse))
            continue;
        if (pWidget->isVisible() && pWidget->rect().contains(pWidget->mapFromGlobal(ptCursor)))
            continue;
        pWidget->setAttribute(Qt::WA_UnderMouse, false);
        pWidget->update();
    }
}
