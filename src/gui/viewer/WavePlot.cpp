#include "gui/viewer/WavePlot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double ZOOM_STEP = 1.25; // one wheel notch or key press
constexpr double MIN_COLUMNS_PER_SAMPLE = 40.0; // deepest zoom: a sample every 40 pixels
constexpr int CURSOR_GRAB = 4; // pixels either side of a cursor line
} // namespace

WavePlot::WavePlot(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WavePlot::setTimeline(LogTimeline *p)
{
    pTimeline = p;
    state = VIEW_STATE();
    showAll();
}

double WavePlot::minPerPixel() const
{
    return 1.0 / MIN_COLUMNS_PER_SAMPLE;
}

void WavePlot::showAll()
{
    const int w = std::max(1, plotArea().width());
    const qint64 n = pTimeline ? pTimeline->length() : 0;
    state.dbFirst = 0.0;
    state.dbPerPixel = std::max(minPerPixel(), double(std::max<qint64>(n, 1)) / double(w));
    update();
    emit sig_ViewChanged();
}

void WavePlot::clampView()
{
    const int w = std::max(1, plotArea().width());
    const double n = pTimeline ? double(pTimeline->length()) : 0.0;
    const double dbMaxPer = std::max(minPerPixel(), std::max(n, 1.0) / double(w));
    state.dbPerPixel = std::clamp(state.dbPerPixel, minPerPixel(), dbMaxPer);
    const double dbSpan = state.dbPerPixel * w;
    state.dbFirst = std::clamp(state.dbFirst, 0.0, std::max(0.0, n - dbSpan));
}

double WavePlot::sampleAt(int x) const
{
    return state.dbFirst + double(x - plotArea().left()) * state.dbPerPixel;
}

void WavePlot::zoomAt(double dbFactor, int x)
{
    const double dbUnder = sampleAt(x);
    state.dbPerPixel /= dbFactor;
    clampView();
    state.dbFirst = dbUnder - double(x - plotArea().left()) * state.dbPerPixel;
    clampView();
    update();
    emit sig_ViewChanged();
}

void WavePlot::panColumns(double dbColumns)
{
    state.dbFirst += dbColumns * state.dbPerPixel;
    clampView();
    update();
    emit sig_ViewChanged();
}

void WavePlot::setCursor(int k, qint64 iSample)
{
    if (k < 0 || k > 1)
        return;
    const qint64 n = pTimeline ? pTimeline->length() : 0;
    state.iCursor[k] = n > 0 ? std::clamp<qint64>(iSample, 0, n - 1) : -1;
    update();
    emit sig_ViewChanged();
}

int WavePlot::cursorNear(int x) const
{
    for (int k = 0; k < 2; ++k) {
        if (state.iCursor[k] < 0)
            continue;
        const double cx = plotArea().left() + (double(state.iCursor[k]) - state.dbFirst) / state.dbPerPixel;
        if (std::fabs(cx - x) <= CURSOR_GRAB)
            return k;
    }
    return -1;
}

void WavePlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!pTimeline || !pTimeline->hasSummaries()) {
        painter.fillRect(rect(), QColor(246, 246, 246));
        return;
    }
    waveRenderer.render(painter, rect(), *pTimeline, state);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(120, 150, 200), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void WavePlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    clampView();
}

void WavePlot::wheelEvent(QWheelEvent *event)
{
    const double dbNotches = event->angleDelta().y() / 120.0;
    if (dbNotches != 0.0)
        zoomAt(std::pow(ZOOM_STEP, dbNotches), int(event->position().x()));
    event->accept();
}

void WavePlot::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    ptPress = event->pos();
    dbPressFirst = state.dbFirst;
    fMoved = false;
    const int k = cursorNear(event->pos().x());
    if (event->button() == Qt::LeftButton && k >= 0 && !(event->modifiers() & Qt::ShiftModifier))
        drag = k == 0 ? DRAG_CURSOR1 : DRAG_CURSOR2;
    else if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)))
        drag = DRAG_BAND;
    else if (event->button() == Qt::LeftButton)
        drag = DRAG_PAN;
    else
        drag = DRAG_NONE;
}

void WavePlot::mouseMoveEvent(QMouseEvent *event)
{
    if (drag == DRAG_NONE) {
        QWidget::setCursor(cursorNear(event->pos().x()) >= 0 ? Qt::SizeHorCursor : Qt::CrossCursor);
        return;
    }
    if ((event->pos() - ptPress).manhattanLength() >= 4)
        fMoved = true;
    if (!fMoved)
        return;
    switch (drag) {
    case DRAG_PAN:
        state.dbFirst = dbPressFirst - double(event->pos().x() - ptPress.x()) * state.dbPerPixel;
        clampView();
        update();
        emit sig_ViewChanged();
        break;
    case DRAG_BAND: {
        if (!pBand)
            pBand = new QRubberBand(QRubberBand::Rectangle, this);
        const QRect plot = plotArea();
        pBand->setGeometry(
            QRect(QPoint(ptPress.x(), plot.top()), QPoint(event->pos().x(), plot.bottom())).normalized());
        pBand->show();
        break;
    }
    case DRAG_CURSOR1:
    case DRAG_CURSOR2:
        setCursor(drag == DRAG_CURSOR1 ? 0 : 1, qint64(std::llround(sampleAt(event->pos().x()))));
        break;
    default:
        break;
    }
}

void WavePlot::mouseReleaseEvent(QMouseEvent *event)
{
    const Drag was = drag;
    drag = DRAG_NONE;
    if (pBand)
        pBand->hide();
    if (was == DRAG_BAND && fMoved) {
        const int x1 = std::min(ptPress.x(), event->pos().x()), x2 = std::max(ptPress.x(), event->pos().x());
        if (x2 - x1 >= 3) {
            const double s1 = sampleAt(x1), s2 = sampleAt(x2);
            state.dbPerPixel = (s2 - s1) / double(std::max(1, plotArea().width()));
            clampView();
            state.dbFirst = s1;
            clampView();
            update();
            emit sig_ViewChanged();
        }
        return;
    }
    if (fMoved || !plotArea().contains(event->pos()))
        return;
    // A click without a drag places a cursor.
    const qint64 iSample = qint64(std::llround(sampleAt(event->pos().x())));
    if (was == DRAG_PAN)
        setCursor((event->modifiers() & Qt::ControlModifier) ? 1 : 0, iSample);
    else if (was == DRAG_BAND)
        setCursor(1, iSample);
}

void WavePlot::keyPressEvent(QKeyEvent *event)
{
    const int xMid = plotArea().center().x();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAt(2.0, xMid);
        break;
    case Qt::Key_Minus:
        zoomAt(0.5, xMid);
        break;
    case Qt::Key_Left:
        panColumns(-plotArea().width() / 10.0);
        break;
    case Qt::Key_Right:
        panColumns(plotArea().width() / 10.0);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}
