#pragma once

#include <QProxyStyle>

// Application style: "Fusion" with combo boxes that drop their list below the
// box instead of opening it over the current item, and side tabs without a
// focus frame (their contents are shifted by the tab padding, the frame is not).
class myStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit myStyle(QStyle *pBase = nullptr);
    ~myStyle() override;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};
