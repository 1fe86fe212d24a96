#pragma once

#include <QObject>

// A menu or list popup takes the mouse while it is open, so the button or
// combo box that opened it never hears that the mouse left: its hover look
// would stay after the popup closes. Installed on the application, this
// clears the hover of every widget the mouse is no longer over once a popup
// has closed.
class PopupHoverReset : public QObject
{
    Q_OBJECT

public:
    explicit PopupHoverReset(QObject *parent = nullptr);

    // Clears stale hover states against the cursor's current position.
    static void clearStaleHover();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
