#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

// Counts of a channel's values as bars over their volts; a click picks the
// bar under the pointer.
class HistogramPlot : public QWidget
{
    Q_OBJECT

public:
    explicit HistogramPlot(QWidget *parent = nullptr);

    // Bin b holds counts[b] samples around centres[b] volts; the bins are dbWidth volts wide.
    void setData(
        const QVector<double> &centres, const QVector<qint64> &counts, double dbWidth, const QColor &color);
    void clear();
    int binCount() const { return listCounts.size(); }
    QRect plotArea() const;

signals:
    void sig_BinPicked(double dbVolts, double dbWidth, qint64 iCount, double dbShare);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    double xOf(double dbVolts) const;

    QVector<double> listCentres;
    QVector<qint64> listCounts;
    double dbBinWidth = 0.0, dbLeft = 0.0, dbRight = 1.0;
    qint64 iMaxCount = 0, iTotal = 0;
    QColor barColor;
    int iPicked = -1;
};
