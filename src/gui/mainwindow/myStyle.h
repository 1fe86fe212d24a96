#pragma once

#include <QProxyStyle>

// Application style: "Fusion" with combo boxes that drop their list below the
// box instead of opening it over the current item.
class myStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit myStyle(QStyle *pBase = nullptr);
    ~myStyle() override;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;
};
