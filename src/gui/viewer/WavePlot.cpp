/*
 * Shows a LogTimeline's traces and turns mouse, wheel and keys into view changes. The horizontal
 * view is state.dbFirst, the sample at the plot's left edge, and state.dbPerPixel, the samples per
 * column. clampView brings both back into range after each change, while waveRenderer draws the
 * traces and owns the row and pane layout. A press picks a drag mode from where it lands and which
 * button and modifiers are used, moves act on that mode, and release finishes it. Release zooms to
 * a band, drops a legend label on a pane, places a cursor on a plain click, or opens the row menu
 * on a right click. Horizontal view and cursor changes emit sig_ViewChanged; pane, lane and hide
 * requests leave as their own signals.
 */
#include "gui/viewer/WavePlot.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double ZOOM_STEP = 1.25; // one wheel notch or key press
// minPerPixel is therefore 1 / 40 = 0.025 samples per pixel.
constexpr double MIN_COLUMNS_PER_SAMPLE = 40.0; // deepest zoom: a sample every 40 pixels
constexpr int CURSOR_GRAB = 4; // pixels either side of a cursor line
constexpr double VERTICAL_PAN_STEP = 0.1; // of the row's height per wheel notch
constexpr int EVENT_MARK_HALF = 4; // half the width of an event's mark
constexpr int EVENT_MARK_HEIGHT = 7;
constexpr int EVENT_GRAB = 6; // pixels either side of a mark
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
    // A new timeline resets cursors and view to their defaults, then fits the whole run in the
    // width.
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
    // For example, 10000 samples over 800 px give 12.5 samples per pixel. An empty timeline counts
    // as one sample, and the scale never drops below minPerPixel.
    state.dbPerPixel = std::max(minPerPixel(), double(std::max<qint64>(n, 1)) / double(w));
    update();
    emit sig_ViewChanged();
}

void WavePlot::clampView()
{
    const int w = std::max(1, plotArea().width());
    const double n = pTimeline ? double(pTimeline->length()) : 0.0;
    // The widest zoom shows the whole run across the width; the deepest shows 40 px per sample.
    const double dbMaxPer = std::max(minPerPixel(), std::max(n, 1.0) / double(w));
    state.dbPerPixel = std::clamp(state.dbPerPixel, minPerPixel(), dbMaxPer);
    const double dbSpan = state.dbPerPixel * w;
    // Keeps the view from starting before sample 0 or running past the end. When the whole run
    // fits, dbFirst is 0.
    state.dbFirst = std::clamp(state.dbFirst, 0.0, std::max(0.0, n - dbSpan));
}

double WavePlot::sampleAt(int x) const
{
    return state.dbFirst + double(x - plotArea().left()) * state.dbPerPixel;
}

void WavePlot::zoomAt(double dbFactor, int x)
{
    // The sample under the pointer is remembered so it stays under the pointer after the zoom.
    const double dbUnder = sampleAt(x);
    state.dbPerPixel /= dbFactor;
    // Clamping before recomputing dbFirst makes the anchor use the final scale; the second clamp
    // keeps the view in range near the ends, where the anchored sample may drift from the pointer.
    clampView();
    state.dbFirst = dbUnder - double(x - plotArea().left()) * state.dbPerPixel;
    clampView();
    update();
    emit sig_ViewChanged();
}

void WavePlot::panColumns(double dbColumns)
{
    // Converts columns to samples; a negative count pans toward the start.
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
    // The cursor is clamped to 0 .. n - 1; an empty timeline gives -1, meaning no cursor.
    state.iCursor[k] = n > 0 ? std::clamp<qint64>(iSample, 0, n - 1) : -1;
    update();
    emit sig_ViewChanged();
}

void WavePlot::centreOn(double dbSample)
{
    // Puts the given sample at the middle column of the plot.
    state.dbFirst = dbSample - state.dbPerPixel * plotArea().width() / 2.0;
    clampView();
    update();
    emit sig_ViewChanged();
}

QColor WavePlot::eventColor(const QString &strKind)
{
    if (strKind == QLatin1String("above"))
        return QColor(220, 40, 40);
    if (strKind == QLatin1String("below"))
        return QColor(40, 100, 230);
    // Any kind other than "above" and "below" gets orange.
    return QColor(240, 140, 0); // the trigger
}

double WavePlot::columnOf(double dbSample) const
{
    // Inverse of sampleAt, giving a fractional column.
    return plotArea().left() + (dbSample - state.dbFirst) / state.dbPerPixel;
}

void WavePlot::drawEvents(QPainter &painter) const
{
    const QRect plot = plotArea();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const RUN_EVENT &e : pTimeline->events()) {
        const double x = columnOf(double(e.llSample));
        // Only events that fall within the plot's columns are drawn.
        if (x < plot.left() || x > plot.right())
            continue;
        QColor color = eventColor(e.strKind);
        // A faint line over the plot, so that the traces stay in sight.
        color.setAlpha(110);
        painter.setPen(QPen(color, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        color.setAlpha(255);
        painter.setPen(QPen(color.darker(130), 1));
        painter.setBrush(color);
        // The triangle hangs below the plot, with its apex at the bottom edge under the dotted
        // line.
        const double y = plot.bottom() + 1.0;
        const QPointF mark[3] = { { x, y }, { x - EVENT_MARK_HALF, y + EVENT_MARK_HEIGHT },
            { x + EVENT_MARK_HALF, y + EVENT_MARK_HEIGHT } };
        painter.drawPolygon(mark, 3);
    }
    painter.restore();
}

int WavePlot::eventAt(const QPoint &pt) const
{
    const QRect plot = plotArea();
    // Hits count only in a strip from EVENT_GRAB above the plot's bottom to just below the marks.
    if (!pTimeline || pt.y() < plot.bottom() - EVENT_GRAB || pt.y() > plot.bottom() + EVENT_MARK_HEIGHT + 3)
        return -1;
    int iBest = -1;
    // Starting one pixel past EVENT_GRAB accepts events less than 7 px away. The nearest wins, and
    // the strict < keeps the earlier event on a tie.
    double dbBest = EVENT_GRAB + 1.0;
    const QList<RUN_EVENT> &events = pTimeline->events();
    for (int i = 0; i < events.size(); ++i) {
        const double d = std::fabs(columnOf(double(events.at(i).llSample)) - pt.x());
        if (d < dbBest) {
            dbBest = d;
            iBest = i;
        }
    }
    return iBest;
}

int WavePlot::cursorNear(int x) const
{
    for (int k = 0; k < 2; ++k) {
        if (state.iCursor[k] < 0)
            continue;
        const double cx = plotArea().left() + (double(state.iCursor[k]) - state.dbFirst) / state.dbPerPixel;
        // The first cursor is checked first, so it wins when both are within reach.
        if (std::fabs(cx - x) <= CURSOR_GRAB)
            return k;
    }
    return -1;
}

int WavePlot::rowAt(int y) const
{
    const QRect plot = plotArea();
    if (y < plot.top() || y > plot.bottom())
        return -1;
    return waveRenderer.paneAt(plot, y);
}

int WavePlot::legendAt(const QPoint &pt) const
{
    for (const LEGEND_BOX &box : waveRenderer.legend()) {
        if (box.rect.contains(pt))
            return box.iView;
    }
    return -1;
}

bool WavePlot::onAxis(const QPoint &pt) const
{
    // The axis is the strip left of the plot area, beside any row.
    return pt.x() < plotArea().left() && rowAt(pt.y()) >= 0;
}

void WavePlot::visibleSamples(qint64 *pFirst, qint64 *pEnd) const
{
    *pFirst = std::max<qint64>(0, qint64(std::floor(state.dbFirst)));
    *pEnd = qint64(std::ceil(state.dbFirst + state.dbPerPixel * plotArea().width())) + 1;
}

void WavePlot::fitRow(int r)
{
    if (!pTimeline)
        return;
    qint64 a = 0, b = 0;
    visibleSamples(&a, &b);
    // Fits the row to the samples currently in view, not the whole run.
    waveRenderer.fitRow(*pTimeline, r, a, b);
    update();
}

void WavePlot::fitAllRows()
{
    for (int r = 0; r < waveRenderer.rowCount(); ++r)
        fitRow(r);
}

void WavePlot::zoomRow(int r, double dbFactor, int y)
{
    if (r < 0 || r >= waveRenderer.rowCount())
        return;
    const QRect pane = waveRenderer.paneRect(plotArea(), r);
    // The zoom is anchored at the volts under the pointer in that row.
    waveRenderer.zoomRow(r, dbFactor, waveRenderer.yToVolts(pane, r, y));
    update();
}

void WavePlot::moveChannelToPane(int v, int p)
{
    // The pane index is limited to 0..31 so that 1u << p stays within a 32-bit unsigned value.
    if (!pTimeline || v < 0 || v >= pTimeline->channels().size() || p < 0 || p >= 32)
        return;
    VIEW_CHANNEL &ch = pTimeline->channels()[v];
    // The channel ends up in exactly one pane.
    ch.uPanes = 1u << p;
    ch.uPaneMask = ch.uPanes;
    // Re-lays out the panes after the channel's pane mask changes.
    waveRenderer.fitPanesOnly(*pTimeline);
    update();
    emit sig_ChannelPanesChosen(v, ch.uPanes);
}

QMenu *WavePlot::rowMenu(int r, int v)
{
    auto *pMenu = new QMenu(this);
    // When no channel is given but the row holds a single one, that channel becomes the target of
    // the move and hide entries.
    if (v < 0 && r >= 0 && r < waveRenderer.rowCount() && waveRenderer.rowChannels(r).size() == 1)
        v = waveRenderer.rowChannels(r).first();
    pMenu->addAction(tr("Fit Vertically"), this, [this, r] { fitRow(r); });
    pMenu->addAction(tr("Fit All Vertically"), this, [this] { fitAllRows(); });
    pMenu->addSeparator();
    QAction *pLanes = pMenu->addAction(tr("Each Channel in Its Own Lane"));
    pLanes->setCheckable(true);
    pLanes->setChecked(waveRenderer.lanes());
    connect(pLanes, &QAction::triggered, this, [this](bool fOn) { emit sig_LanesChosen(fOn); });
    if (pTimeline && v >= 0 && v < pTimeline->channels().size()) {
        const VIEW_CHANNEL &ch = pTimeline->channels().at(v);
        QMenu *pMove = pMenu->addMenu(tr("Move %1 to Pane").arg(ch.strLabel));
        const int iPanes = std::max(1, pTimeline->paneCount());
        for (int p = 0; p < iPanes; ++p) {
            QAction *pAction = pMove->addAction(tr("Pane %1").arg(p + 1), this, [this, v, p] {
                // Moving into a pane needs shared panes, so lane mode is switched off first.
                if (waveRenderer.lanes())
                    emit sig_LanesChosen(false);
                moveChannelToPane(v, p);
            });
            pAction->setCheckable(true);
            // Checked only when the channel sits in this pane alone.
            pAction->setChecked(ch.uPanes == (1u << p));
        }
        pMenu->addAction(tr("Hide %1").arg(ch.strLabel), this, [this, v] { emit sig_ChannelHidden(v); });
    }
    if (pExtraMenu) {
        // Its entries set themselves up as it is about to show.
        emit pExtraMenu->aboutToShow();
        pMenu->addSeparator();
        pMenu->addActions(pExtraMenu->actions());
    }
    return pMenu;
}

void WavePlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a timeline or its overview, the widget is plain grey.
    if (!pTimeline || !pTimeline->hasOverview()) {
        painter.fillRect(rect(), QColor(246, 246, 246));
        return;
    }
    waveRenderer.render(painter, rect(), *pTimeline, state);
    drawEvents(painter);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(120, 150, 200), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void WavePlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A width change can leave the old scale or start out of range.
    clampView();
}

void WavePlot::wheelEvent(QWheelEvent *event)
{
    // One notch is 120 units of angle delta.
    const double dbNotches = event->angleDelta().y() / 120.0;
    const QPoint pt = event->position().toPoint();
    const int r = rowAt(pt.y());
    // A zero vertical delta, such as a sideways scroll, changes nothing but is still accepted.
    if (dbNotches == 0.0) {
    } else if (r >= 0 && (onAxis(pt) || (event->modifiers() & Qt::ControlModifier))) {
        zoomRow(r, std::pow(ZOOM_STEP, dbNotches), pt.y());
    } else if (r >= 0 && (event->modifiers() & Qt::ShiftModifier)) {
        waveRenderer.panRow(r, dbNotches * VERTICAL_PAN_STEP);
        update();
    } else {
        zoomAt(std::pow(ZOOM_STEP, dbNotches), pt.x());
    }
    event->accept();
}

void WavePlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onAxis(event->pos()))
        fitRow(rowAt(event->pos().y()));
    else
        QWidget::mouseDoubleClickEvent(event);
}

void WavePlot::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    if (event->button() == Qt::LeftButton) {
        // A left click on an event mark takes precedence over every drag mode.
        const int iEvent = eventAt(event->pos());
        if (iEvent >= 0) {
            drag = DRAG_NONE;
            emit sig_EventClicked(iEvent);
            return;
        }
    }
    // Press position, start and row are kept for the move and release handlers.
    ptPress = event->pos();
    dbPressFirst = state.dbFirst;
    fMoved = false;
    iPressRow = rowAt(event->pos().y());
    iPressLegend = legendAt(event->pos());
    dbPressY = event->pos().y();
    const int k = cursorNear(event->pos().x());
    // A right button on the axis or a legend gives DRAG_NONE, so that release can open the row
    // menu.
    if (onAxis(event->pos()) || iPressLegend >= 0)
        drag = event->button() == Qt::LeftButton ? (iPressLegend >= 0 ? DRAG_LEGEND : DRAG_AXIS) : DRAG_NONE;
    else if (event->button() == Qt::LeftButton && k >= 0 && !(event->modifiers() & Qt::ShiftModifier))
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
        if (onAxis(event->pos()))
            QWidget::setCursor(Qt::SizeVerCursor);
        else if (legendAt(event->pos()) >= 0)
            QWidget::setCursor(Qt::OpenHandCursor);
        else
            QWidget::setCursor(cursorNear(event->pos().x()) >= 0 ? Qt::SizeHorCursor : Qt::CrossCursor);
        return;
    }
    // A 4 px Manhattan threshold separates a click from a drag; once crossed, it stays set for the
    // rest of this press.
    if ((event->pos() - ptPress).manhattanLength() >= 4)
        fMoved = true;
    if (!fMoved)
        return;
    switch (drag) {
    case DRAG_PAN:
        // Panning is relative to the press, so the sample grabbed stays under the pointer.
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
    case DRAG_AXIS: {
        const QRect pane = waveRenderer.paneRect(plotArea(), iPressRow);
        // Pans in steps: dbPressY is reset each move, so each step moves by its own fraction of
        // the pane height.
        waveRenderer.panRow(iPressRow, (dbPressY - event->pos().y()) / double(std::max(1, pane.height())));
        dbPressY = event->pos().y();
        update();
        break;
    }
    case DRAG_LEGEND:
        QWidget::setCursor(Qt::ClosedHandCursor);
        break;
    case DRAG_CURSOR1:
    case DRAG_CURSOR2:
        // The cursor follows the pointer, rounded to the nearest sample.
        setCursor(drag == DRAG_CURSOR1 ? 0 : 1, qint64(std::llround(sampleAt(event->pos().x()))));
        break;
    default:
        break;
    }
}

void WavePlot::mouseReleaseEvent(QMouseEvent *event)
{
    // The mode is kept, then cleared, so later moves do nothing until the next press.
    const Drag was = drag;
    drag = DRAG_NONE;
    if (pBand)
        pBand->hide();
    if (was == DRAG_LEGEND && fMoved) {
        // A label dropped on another pane moves its channel there.
        const int r = rowAt(event->pos().y());
        // The move happens only with shared panes and onto a different row; iPressLegend is the
        // channel index from the legend box.
        if (pTimeline && r >= 0 && !waveRenderer.lanes() && r != iPressRow)
            moveChannelToPane(iPressLegend, r);
        QWidget::setCursor(Qt::OpenHandCursor);
        return;
    }
    // A right click without motion on the axis or a label opens the row menu.
    if (!fMoved && event->button() == Qt::RightButton && (onAxis(event->pos()) || iPressLegend >= 0)) {
        QMenu *pMenu = rowMenu(rowAt(event->pos().y()), iPressLegend);
        // The menu deletes itself once closed.
        pMenu->setAttribute(Qt::WA_DeleteOnClose);
        pMenu->popup(event->globalPos());
        return;
    }
    // Axis drags and unmoved legend presses end here.
    if (was == DRAG_AXIS || was == DRAG_LEGEND)
        return;
    if (was == DRAG_BAND && fMoved) {
        const int x1 = std::min(ptPress.x(), event->pos().x()), x2 = std::max(ptPress.x(), event->pos().x());
        // Bands narrower than 3 px are ignored.
        if (x2 - x1 >= 3) {
            const double s1 = sampleAt(x1), s2 = sampleAt(x2);
            // For example, a band from x 100 to 300 with left 64, dbFirst 0 and 10 samples per
            // pixel gives s1 = 360 and s2 = 2360, so the 2000 samples are spread across the plot
            // width.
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
    // A plain left click sets the first cursor, or the second with Ctrl; an unmoved Shift-left or
    // right click sets the second.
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
        // The keys zoom by a factor of 2 in or out around the plot's centre.
        zoomAt(2.0, xMid);
        break;
    case Qt::Key_Minus:
        zoomAt(0.5, xMid);
        break;
    case Qt::Key_Left:
        // Arrow keys pan by a tenth of the plot width.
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
