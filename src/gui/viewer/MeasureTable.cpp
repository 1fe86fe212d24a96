/*
 * Keeps one table row per visible channel of a LogTimeline, showing cursor values, range
 * statistics and edge and timing measurements. showRange fills the quick columns from the
 * timeline's summary, puts an ellipsis in the measured ones and starts the single-shot settle
 * timer. Because each call restarts that timer, startPass runs only once the range has stayed put
 * for SETTLE_MS. startPass packs segment paths, rows, per-row min/max, the range and the levels
 * into a MEASURE_JOB for the WorkerJob, and on_PassFinished writes the results back if the rows
 * still match. Column choices and levels persist through the user env settings.
 */
#include "gui/viewer/MeasureTable.h"

#include "core/settings/EnvSettings.h"
#include "core/viewer/SiFormat.h"

#include <QHeaderView>
#include <QMenu>
#include <QTimer>

#include <cmath>

namespace {

// Settings keys for the shown columns and for the level and hysteresis, both stored as
// percentages.
const char *const KEY_COLUMNS = "ViewerColumns";
const char *const KEY_LEVEL = "ViewerLevel";
const char *const KEY_HYSTERESIS = "ViewerHysteresis";

// Settings names of the columns, stable whatever their titles.
const char *const kColumnKeys[MeasureTable::COL_COUNT] = { "channel", "cursor1", "cursor2", "min", "max",
    "mean", "rms", "pp", "frequency", "period", "duty", "rise", "fall", "edges" };

QString dash()
{
    // Placeholder for a cell with no value.
    return QStringLiteral("---");
}

QString number(double db, const QString &strUnit)
{
    // NaN or infinite values show the dash instead of a number.
    return std::isfinite(db) ? siText(db, strUnit) : dash();
}

// Reads a percentage and returns it as a fraction: "35" gives 0.35. A missing, unparsable or
// out-of-range value gives dbDefault.
double storedPercent(const char *pszKey, double dbDefault)
{
    QString strValue;
    readUserEnvSetting(QLatin1String(pszKey), strValue, QString());
    bool fOk = false;
    const double db = strValue.toDouble(&fOk);
    return fOk && db >= 0.0 && db <= 100.0 ? db / 100.0 : dbDefault;
}

} // namespace

MeasureTable::MeasureTable(QWidget *parent)
    : QTableWidget(0, COL_COUNT, parent)
    , pSettle(new QTimer(this))
{
    setObjectName(QStringLiteral("twReadout"));
    setHorizontalHeaderLabels({ tr("Channel"), tr("Cursor 1"), tr("Cursor 2"), tr("Minimum"), tr("Maximum"),
        tr("Mean"), tr("RMS"), tr("Peak-to-Peak"), tr("Frequency"), tr("Period"), tr("Duty Cycle"),
        tr("Rise Time"), tr("Fall Time"), tr("Edges") });
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);

    // The columns shown last; every one at first.
    QString strShown;
    readUserEnvSetting(QLatin1String(KEY_COLUMNS), strShown, QString());
    // SkipEmptyParts turns an empty setting into an empty list.
    const QStringList slShown = strShown.split(QLatin1Char(','), Qt::SkipEmptyParts);
    pColumnMenu = new QMenu(this);
    // The loop starts at COL_CURSOR1, so the channel column has no menu entry and is never hidden.
    for (int c = COL_CURSOR1; c < COL_COUNT; ++c) {
        QAction *pAction = pColumnMenu->addAction(horizontalHeaderItem(c)->text());
        pAction->setCheckable(true);
        // An empty setting means nothing has been stored yet, so every column shows. The stored
        // "none" matches no key and so hides all of them.
        pAction->setChecked(strShown.isEmpty() || slShown.contains(QLatin1String(kColumnKeys[c])));
        setColumnHidden(c, !pAction->isChecked());
        // Connecting after setChecked keeps the initial state from calling chooseColumn and
        // rewriting the setting.
        connect(pAction, &QAction::toggled, this, [this, c](bool fOn) { chooseColumn(c, fOn); });
    }
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pt) { pColumnMenu->popup(horizontalHeader()->mapToGlobal(pt)); });

    // Defaults are 50% for the level and 10% for the hysteresis.
    measureLevels.dbLevel = storedPercent(KEY_LEVEL, 0.5);
    measureLevels.dbHysteresis = storedPercent(KEY_HYSTERESIS, 0.1);

    // start() restarts a running single-shot timer, so repeated triggers keep pushing the pass
    // back.
    pSettle->setSingleShot(true);
    pSettle->setInterval(SETTLE_MS);
    connect(pSettle, &QTimer::timeout, this, &MeasureTable::startPass);
    // Sizes the empty table for one row's worth of space.
    fitHeight();
}

MeasureTable::~MeasureTable()
{
    // Stops the settle timer and cancels any pass before the table goes away.
    cancelPass();
}

void MeasureTable::chooseColumn(int iColumn, bool fShown)
{
    setColumnHidden(iColumn, !fShown);
    QStringList sl;
    for (int c = COL_CURSOR1; c < COL_COUNT; ++c) {
        if (!isColumnHidden(c))
            sl << QLatin1String(kColumnKeys[c]);
    }
    // Nothing chosen is stored as a column that does not exist, not as "all".
    writeUserEnvSetting(QLatin1String(KEY_COLUMNS), sl.isEmpty() ? QStringLiteral("none") : sl.join(','));
    // Only showing a measured column needs a new pass; the summary columns are already filled, and
    // hiding a column needs nothing.
    if (fShown && iColumn >= COL_FREQUENCY)
        pSettle->start();
}

void MeasureTable::setLevels(const MEASURE_LEVELS &levels)
{
    measureLevels = levels;
    // Stored as percentages, the form storedPercent reads back.
    writeUserEnvSetting(QLatin1String(KEY_LEVEL), QString::number(levels.dbLevel * 100.0));
    writeUserEnvSetting(QLatin1String(KEY_HYSTERESIS), QString::number(levels.dbHysteresis * 100.0));
    // New levels change only the measured columns, so only the pass is rescheduled.
    pSettle->start();
}

bool MeasureTable::isMeasuring() const
{
    // A pass counts as pending while the settle timer runs.
    return pSettle->isActive() || pass.isRunning();
}

QTableWidgetItem *MeasureTable::cell(int r, int c, const QString &strText)
{
    // Each call makes a fresh item, and setItem replaces whatever item the cell held.
    auto *pItem = new QTableWidgetItem(strText);
    pItem->setTextAlignment(Qt::AlignCenter);
    setItem(r, c, pItem);
    return pItem;
}

void MeasureTable::showRange(LogTimeline *p, const VIEW_STATE &view, qint64 a, qint64 b)
{
    // Cancelling first keeps a pending or running pass of the old range from continuing.
    cancelPass();
    pTimeline = p;
    listRows.clear();
    listStats.clear();
    iFirst = a;
    iEnd = b;
    if (pTimeline) {
        // Rows exist only for visible channels; listRows maps each row to its channel index.
        for (int v = 0; v < pTimeline->channels().size(); ++v) {
            if (pTimeline->channels().at(v).fVisible)
                listRows << v;
        }
    }
    setRowCount(listRows.size());
    for (int r = 0; r < listRows.size(); ++r) {
        const int v = listRows.at(r);
        const VIEW_CHANNEL &ch = pTimeline->channels().at(v);
        cell(r, COL_CHANNEL, ch.strLabel)->setBackground(ch.color);
        for (int k = 0; k < 2; ++k) {
            qint32 iCode = 0;
            // A cursor of -1 is unplaced; that case, or codeAt failing, shows the dash.
            const bool fHas = view.iCursor[k] >= 0 && pTimeline->codeAt(v, view.iCursor[k], &iCode);
            cell(r, COL_CURSOR1 + k, fHas ? siText(ch.toVolts(iCode), QStringLiteral("V")) : dash());
        }
        // Statistics for samples a .. b - 1, kept so that startPass can hand each row's min and
        // max to the job.
        const RANGE_STATS st = pTimeline->stats(v, a, b);
        listStats << st;
        // A count of zero means an empty range, so every statistic and measured cell shows the
        // dash.
        const bool fStats = st.iCount > 0;
        cell(r, COL_MIN, fStats ? number(st.dbMin, QStringLiteral("V")) : dash());
        cell(r, COL_MAX, fStats ? number(st.dbMax, QStringLiteral("V")) : dash());
        cell(r, COL_MEAN, fStats ? number(st.dbMean, QStringLiteral("V")) : dash());
        cell(r, COL_RMS, fStats ? number(st.dbRms, QStringLiteral("V")) : dash());
        cell(r, COL_PP, fStats ? number(st.peakToPeak(), QStringLiteral("V")) : dash());
        // Filled when the pass over the samples ends.
        for (int c = COL_FREQUENCY; c < COL_COUNT; ++c)
            cell(r, c, fStats ? QStringLiteral("\u2026") : dash());
    }
    fitHeight();
    // With no rows there is nothing to measure, so no pass is scheduled.
    if (!listRows.isEmpty())
        pSettle->start();
}

void MeasureTable::startPass()
{
    // Cancels first, so a new pass replaces any earlier one.
    cancelPass();
    if (!pTimeline || listRows.isEmpty())
        return;
    bool fWanted = false;
    // Skips the pass when every measured column is hidden.
    for (int c = COL_FREQUENCY; c < COL_COUNT; ++c)
        fWanted = fWanted || !isColumnHidden(c);
    if (!fWanted)
        return;
    auto pJob = std::make_shared<MEASURE_JOB>();
    // The job carries the segment file paths rather than the timeline pointer.
    for (int s = 0; s < pTimeline->segmentCount(); ++s)
        pJob->listFiles << pTimeline->segment(s).strPath;
    pJob->listViews = listRows;
    // listStats runs parallel to listRows, so the min and max lists follow the row order.
    for (const RANGE_STATS &st : qAsConst(listStats)) {
        pJob->listMin << st.dbMin;
        pJob->listMax << st.dbMax;
    }
    pJob->iFirst = iFirst;
    pJob->iEnd = iEnd;
    pJob->levels = measureLevels;
    pass.start(pJob, [this](const MEASURE_JOB &job) { on_PassFinished(job); });
}

void MeasureTable::cancelPass()
{
    pSettle->stop();
    pass.cancel();
}

void MeasureTable::on_PassFinished(const MEASURE_JOB &job)
{
    // A failed job, or one whose row count differs from the current rows, is dropped.
    if (!job.fOk || job.result.size() != listRows.size())
        return;
    for (int r = 0; r < listRows.size(); ++r) {
        const MEASUREMENTS &m = job.result.at(r);
        cell(r, COL_FREQUENCY, number(m.dbFrequency, QStringLiteral("Hz")));
        cell(r, COL_PERIOD, number(m.dbPeriod, QStringLiteral("s")));
        cell(
            r, COL_DUTY, std::isfinite(m.dbDuty) ? QString::number(m.dbDuty * 100.0, 'f', 2) + " %" : dash());
        cell(r, COL_RISE, number(m.dbRise, QStringLiteral("s")));
        cell(r, COL_FALL, number(m.dbFall, QStringLiteral("s")));
        cell(r, COL_EDGES, QString::number(m.edges()));
    }
}

void MeasureTable::fitHeight()
{
    // Every row in view: the header's own hint (its height is not laid out
    // before the first show) and the frame on both sides.
    const int iRows = verticalHeader()->defaultSectionSize() * std::max(1, rowCount());
    // For example, a header hint of 25, three rows of 30 and a frame of 1 give 25 + 90 + 2 = 117.
    setFixedHeight(horizontalHeader()->sizeHint().height() + iRows + 2 * frameWidth());
}
