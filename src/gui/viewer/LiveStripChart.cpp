#include "gui/viewer/LiveStripChart.h"

#include "core/params/ValueFormat.h"
#include "core/viewer/SiFormat.h"

#include <QLine>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int AXIS_LEFT = 64;
constexpr int AXIS_BOTTOM = 18;
const QColor kBack(20, 22, 26);
const QColor kGrid(58, 62, 70);
const QColor kText(40, 40, 40);
} // namespace

LiveStripChart::LiveStripChart(QWidget *parent)
    : QWidget(parent)
    , pTimer(new QTimer(this))
{
    setMinimumHeight(160);
    setAttribute(Qt::WA_OpaquePaintEvent);
    pTimer->setInterval(REFRESH_MS);
    connect(pTimer, &QTimer::timeout, this, &LiveStripChart::on_Refresh);
}

void LiveStripChart::setTap(LiveTap *p, const QStringList &sl)
{
    pTap = p;
    slLabels = sl;
    iShownSerial = -1;
    if (pTap)
        pTimer->start();
    else
        pTimer->stop();
}

void LiveStripChart::setWindowSeconds(double dbSeconds)
{
    dbWindow = dbSeconds;
    iShownSerial = -1;
    on_Refresh();
}

void LiveStripChart::on_Refresh()
{
    if (!pTap || !isVisible())
        return;
    LIVE_SNAPSHOT s;
    if (!pTap->snapshot(dbWindow, s) || s.iSerial == iShownSerial)
        return;
    snap = std::move(s);
    iShownSerial = snap.iSerial;
    update();
}

void LiveStripChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect plot = rect().adjusted(AXIS_LEFT, 4, -8, -AXIS_BOTTOM);
    painter.fillRect(plot, kBack);
    ++iFrames;
    if (snap.points.isEmpty() || plot.width() < 4 || !(snap.dbPointSeconds > 0.0)) {
        painter.setPen(QColor(200, 200, 200));
        painter.drawText(plot, Qt::AlignCenter, tr("Waiting for samples"));
        return;
    }

    // Points per column, the newest point at the right edge.
    const int W = plot.width();
    const double dbPointsAcross = dbWindow / snap.dbPointSeconds;
    const int iChannels = snap.points.size();
    QVector<std::vector<CODE_RANGE>> cols(iChannels, std::vector<CODE_RANGE>(size_t(W)));
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < iChannels; ++k) {
        const std::vector<CODE_RANGE> &pts = snap.points.at(k);
        const qint64 n = qint64(pts.size());
        for (qint64 p = 0; p < n; ++p) {
            const int x = W - 1 - int(double(n - 1 - p) * double(W) / dbPointsAcross);
            if (x >= 0)
                cols[k][size_t(x)].add(pts[size_t(p)]);
        }
        const double s = snap.listScale.at(k) * 1e-6, o = snap.listOffset.at(k) * 1e-6;
        for (const CODE_RANGE &r : cols[k]) {
            if (r.isEmpty())
                continue;
            const double a = r.iMin * s - o, b = r.iMax * s - o;
            lo = std::min({ lo, a, b });
            hi = std::max({ hi, a, b });
        }
    }
    if (lo > hi)
        return;
    const double dbPad = hi > lo ? (hi - lo) * 0.08 : std::max(1e-3, std::fabs(hi) * 0.1);
    lo -= dbPad;
    hi += dbPad;
    auto yOf = [&](double v) {
        return int(std::lround(plot.bottom() - (v - lo) / (hi - lo) * (plot.height() - 1)));
    };

    // Grid and axes.
    const QFontMetrics fm(painter.font());
    const double dbStep = niceStep((hi - lo) / std::max(2.0, plot.height() / 36.0));
    for (double v = std::ceil(lo / dbStep) * dbStep; v <= hi; v += dbStep) {
        painter.setPen(kGrid);
        painter.drawLine(plot.left(), yOf(v), plot.right(), yOf(v));
        painter.setPen(kText);
        painter.drawText(QRect(0, yOf(v) - fm.height() / 2, AXIS_LEFT - 6, fm.height()),
            Qt::AlignRight | Qt::AlignVCenter,
            siText(std::fabs(v) < dbStep * 1e-6 ? 0.0 : v, QStringLiteral("V"), dbStep));
    }
    const double dbTimeStep = niceStep(dbWindow / std::max(2.0, W / 90.0));
    for (double t = 0.0; t <= dbWindow + 1e-9; t += dbTimeStep) {
        const int x = plot.right() - int(std::lround(t / dbWindow * (W - 1)));
        painter.setPen(kGrid);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(kText);
        painter.drawText(QRect(x - 40, plot.bottom() + 2, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
            t == 0.0 ? tr("now") : QStringLiteral("-") + siText(t, QStringLiteral("s"), dbTimeStep));
    }

    // Traces: one vertical stroke per column, joined to the column before.
    painter.setClipRect(plot);
    for (int k = 0; k < iChannels; ++k) {
        const double s = snap.listScale.at(k) * 1e-6, o = snap.listOffset.at(k) * 1e-6;
        painter.setPen(ChannelColor(snap.listChannels.at(k)));
        QVector<QLine> lines;
        lines.reserve(W);
        int yPrevTop = 0, yPrevBottom = 0;
        bool fPrev = false;
        for (int x = 0; x < W; ++x) {
            const CODE_RANGE &r = cols[k][size_t(x)];
            if (r.isEmpty()) {
                fPrev = false;
                continue;
            }
            const int y1 = yOf(r.iMin * s - o), y2 = yOf(r.iMax * s - o);
            int yTop = std::min(y1, y2), yBottom = std::max(y1, y2);
            const int yOwnTop = yTop, yOwnBottom = yBottom;
            if (fPrev) {
                yTop = std::min(yTop, yPrevBottom);
                yBottom = std::max(yBottom, yPrevTop);
            }
            lines.append(QLine(plot.left() + x, yTop, plot.left() + x, yBottom));
            yPrevTop = yOwnTop;
            yPrevBottom = yOwnBottom;
            fPrev = true;
        }
        painter.drawLines(lines);
    }
    painter.setClipping(false);

    // Legend.
    int x = plot.left() + 6;
    for (int k = 0; k < iChannels; ++k) {
        const int c = snap.listChannels.at(k);
        QString strLabel = slLabels.value(c);
        if (strLabel.isEmpty())
            strLabel = tr("CH %1").arg(c + 1);
        const QRect box(x, plot.top() + 4, fm.horizontalAdvance(strLabel) + 10, fm.height() + 2);
        painter.fillRect(box, ChannelColor(c));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, strLabel);
        x += box.width() + 4;
    }
}
