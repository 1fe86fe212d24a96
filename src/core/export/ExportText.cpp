/*
 * Formats rows of sample codes as text and writes them through a double buffer. TextTableSink
 * builds each row in memory reserved from ExportBuffer, sized for the widest possible row, and
 * then commits it; ExportBuffer hands full buffers to a writer thread while it fills the other.
 * Cell texts come from a per-column CodeTextTable cache. Time texts come from DecimalTimeText or
 * from an ISO text cached per second. writeHeader must run before any row, setCal before a
 * column's first cell, and finish before the file is closed.
 */
#include "core/export/ExportText.h"

#include "core/platform/AtomicFile.h"

#include "core/export/NumberText.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ChannelName.h"
#include "core/params/ValueFormat.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Unit suffixes are a few bytes: a plain loop beats a library copy here.
char *appendText(char *p, const QByteArray &ba)
{
    for (const char c : ba)
        *p++ = c;
    return p;
}

// Writes exactly iDigits digits, right to left and zero-padded, from a non-negative v: 42 with 6
// digits gives "000042".
char *appendDigits(char *p, qint64 v, int iDigits)
{
    for (int i = iDigits - 1; i >= 0; --i) {
        p[i] = char('0' + v % 10);
        v /= 10;
    }
    return p + iDigits;
}

// NOT_FORMATTED marks a code whose text is not cached yet; the cache covers codes 0 to 65535.
constexpr quint32 NOT_FORMATTED = ~0u;
constexpr int CODE_TABLE_SIZE = 1 << 16;

} // namespace

ExportBuffer::ExportBuffer(QFile &file)
    : m_file(file)
{
    m_buffers[0].resize(CAPACITY);
    m_buffers[1].resize(CAPACITY);
    // The thread starts only after both buffers are sized, because writerLoop reads them.
    m_writer = std::thread([this] { writerLoop(); });
}

// Only a buffer already handed over is written before the join; data still in the filling buffer
// is dropped unless finish() ran.
ExportBuffer::~ExportBuffer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fStop = true;
    }
    m_cv.notify_all();
    m_writer.join();
}

// The file is written outside the lock, so rows keep filling the other buffer meanwhile. After a
// failure, later buffers are skipped but still released, so that flush and finish never wait
// forever.
void ExportBuffer::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_pPending || m_fStop; });
        if (!m_pPending)
            return;
        const char *p = m_pPending;
        const size_t n = m_iPending;
        lock.unlock();
        if (!m_fFailed.load(std::memory_order_relaxed) && !AtomicFile::writeAll(m_file, p, qint64(n)))
            m_fFailed.store(true, std::memory_order_relaxed);
        lock.lock();
        m_pPending = nullptr;
        m_cv.notify_all();
    }
}

void ExportBuffer::append(const QByteArray &ba)
{
    char *p = reserve(size_t(ba.size()));
    std::memcpy(p, ba.constData(), size_t(ba.size()));
    commit(p + ba.size());
}

// With only two buffers, the writer must first release the one about to be filled again. An empty
// buffer is never handed over.
void ExportBuffer::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_pPending; });
    if (m_iUsed > 0) {
        m_pPending = m_buffers[m_iFill].data();
        m_iPending = m_iUsed;
        m_iFill = 1 - m_iFill;
        m_iUsed = 0;
        m_cv.notify_all();
    }
}

bool ExportBuffer::finish()
{
    // flush hands over the last partial buffer; the second wait lets its write end before the
    // result is read.
    flush();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_pPending; });
    return !failed();
}

// The value is e·(c·(code − a) + b)·10⁶·factor; folding it into a scale and an offset leaves one
// multiply and one subtract per cell. The cached texts depend on cal, so they are cleared here.
void CodeTextTable::reset(const CHANNEL_CAL &cal, double dbFactor, const QByteArray &baUnit)
{
    m_dbScale = cal.e * cal.c * 1e6;
    m_dbOffset = (cal.c * cal.a - cal.b) * cal.e * 1e6;
    m_dbFactor = dbFactor;
    m_baUnit = baUnit;
    m_offsets.assign(CODE_TABLE_SIZE, NOT_FORMATTED);
    m_lengths.assign(CODE_TABLE_SIZE, 0);
    m_texts.clear();
}

char *CodeTextTable::appendValue(char *p, double dbCode) const
{
    const double v = (dbCode * m_dbScale - m_dbOffset) * m_dbFactor;
    return appendText(NumberText::formatG(p, v, 9), m_baUnit);
}

char *CodeTextTable::append(char *p, qint32 iCode)
{
    // Codes outside the cache range are formatted each time. On a code's first use, its text goes
    // into one shared string, and its offset and length (at most 255 bytes) are recorded.
    if (iCode < 0 || iCode >= CODE_TABLE_SIZE)
        return appendValue(p, double(iCode));
    quint32 &uOffset = m_offsets[size_t(iCode)];
    if (uOffset == NOT_FORMATTED) {
        char text[NumberText::MaxLength + 64];
        const char *pEnd = appendValue(text, double(iCode));
        uOffset = quint32(m_texts.size());
        m_lengths[size_t(iCode)] = quint8(pEnd - text);
        m_texts.append(text, size_t(pEnd - text));
    }
    const size_t n = m_lengths[size_t(iCode)];
    std::memcpy(p, m_texts.data() + uOffset, n);
    return p + n;
}

namespace {

constexpr int MAX_TIME_DECIMALS = 12;
constexpr int TIME_PRECISION = 12;

double power10(int e)
{
    static const std::array<double, 64> table = [] {
        std::array<double, 64> t {};
        for (int i = 0; i < 64; ++i)
            t[size_t(i)] = std::pow(10.0, i - 32);
        return t;
    }();
    // Exponents outside -32..31 are clamped to the ends of the table.
    return table[size_t(std::clamp(e, -32, 31) + 32)];
}

// v as a whole number of 10^-k, when it is one within rounding; else -1.
qint64 decimalUnits(double v, int k)
{
    const double dbUnits = v * power10(k);
    // NaN and magnitudes of 1e15 units or more are refused. A match may be off by one millionth,
    // relative: 0.001 gives 1 at k=3 and -1 at k=2.
    if (!(std::fabs(dbUnits) < 1e15))
        return -1;
    const double dbRounded = std::nearbyint(dbUnits);
    return std::fabs(dbUnits - dbRounded) <= 1e-6 * std::max(1.0, std::fabs(dbRounded)) ? qint64(dbRounded)
                                                                                        : -1;
}

} // namespace

void DecimalTimeText::reset(double dbFirst, double dbStep)
{
    m_fDecimal = false;
    // Picks the fewest decimals, up to 12, that hold both values exactly. For a step of 0.001 ms
    // and a first time of 0, k=3, so the step is 1 unit and the first time is 0 units. A
    // non-positive step or a negative first time leaves every time to formatG.
    if (!(dbStep > 0.0) || !(dbFirst >= 0.0))
        return;
    for (int k = 0; k <= MAX_TIME_DECIMALS; ++k) {
        const qint64 llStep = decimalUnits(dbStep, k), llFirst = decimalUnits(dbFirst, k);
        if (llStep > 0 && llFirst >= 0) {
            m_fDecimal = true;
            m_iDecimals = k;
            m_llStep = llStep;
            m_llFirst = llFirst;
            return;
        }
    }
}

char *DecimalTimeText::append(char *p, qint64 i, double dbValue) const
{
    // The bound keeps i·step below 2^50 units. A first time of 0 falls back at u == 0, so "0"
    // comes from formatG.
    if (!m_fDecimal || i < 0 || i > (qint64(1) << 50) / std::max<qint64>(1, m_llStep))
        return NumberText::formatG(p, dbValue, TIME_PRECISION);
    const qint64 u = m_llFirst + i * m_llStep;
    if (u <= 0)
        return NumberText::formatG(p, dbValue, TIME_PRECISION);
    char digits[24];
    int n = 0;
    for (qint64 v = u; v > 0; v /= 10)
        digits[n++] = char('0' + v % 10); // least significant first
    int iTrailing = 0;
    while (digits[iTrailing] == '0')
        ++iTrailing;
    // Example: u=1500 with 3 decimals gives the digits 1,5,0,0, so n=4 and e=0. There are two
    // trailing zeros, so the last digit index is 2, and the output is '1', '.', '5' = "1.5". With
    // u=5, e=-3 gives "0.005". Exponents below -4 or of 12 and above fall back, because %g would
    // switch to exponent form there.
    const int e = n - 1 - m_iDecimals; // decimal exponent of the leading digit
    // Fixed form with every digit significant, and the computed time within a
    // hair of the decimal: then rounding it to 12 digits gives the decimal.
    if (e < -4 || e >= TIME_PRECISION || n - iTrailing > TIME_PRECISION
        || std::fabs(dbValue - double(u) * power10(-m_iDecimals)) > power10(e - TIME_PRECISION - 2))
        return NumberText::formatG(p, dbValue, TIME_PRECISION);
    const int iLast = std::min(iTrailing, m_iDecimals); // fraction digits dropped as zeros
    if (e < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int z = -1; z > e; --z)
            *p++ = '0';
    }
    for (int d = n - 1; d >= iLast; --d) {
        if (d == m_iDecimals - 1 && e >= 0)
            *p++ = '.';
        *p++ = digits[d];
    }
    return p;
}

TextTableSink::TextTableSink(
    QFile &file, char cSeparator, const EXPORT_TEXT_OPTIONS &options, qint64 iSampleRate, qint64 llStartUs)
    : m_out(file)
    , m_cSeparator(cSeparator)
    , m_fTime(options.fTimestamp)
    , m_fHeader(options.fHeader)
    , m_iTimeFormat(options.iTimeFormat)
    , m_strUnit(mapVoltageUnit.value(options.iVoltageUnit))
    , m_dbFactor(std::pow(10.0, -3.0 * options.iVoltageUnit))
    , m_iRate(iSampleRate)
    , m_llStartUs(llStartUs)
{
    if (options.fUnit) {
        m_baUnit = m_strUnit.toLocal8Bit();
        if (m_iTimeFormat == EXPORT_TIME_MS)
            m_baTimeUnit = QByteArrayLiteral("ms");
        else if (m_iTimeFormat == EXPORT_TIME_S)
            m_baTimeUnit = QByteArrayLiteral("s");
    }
}

QString TextTableSink::headerCell(int iNumber, const QString &strLabel, const QString &strUnit)
{
    // Label and unit go in through one substitution, so a label holding "%1" or
    // "%2" appears as typed.
    return QStringLiteral("%1 (%2)").arg(ChannelName(iNumber, strLabel), strUnit);
}

void TextTableSink::writeHeader(const std::vector<EXPORT_COLUMN> &cols)
{
    m_tables.resize(cols.size());
    // Every cell is bounded by iCellMax, and one more cell is counted for the time column plus 2
    // bytes for CRLF. Rows can then be built with no bounds checks.
    const size_t iCellMax = NumberText::MaxLength + size_t(qMax(m_baUnit.size(), m_baTimeUnit.size())) + 32;
    m_iRowMax = (cols.size() + 1) * iCellMax + 2;
    if (!m_fHeader)
        return;
    QStringList slCells;
    if (m_fTime)
        slCells << VexFileHandler::tr("Timestamp");
    for (const EXPORT_COLUMN &col : cols)
        slCells << headerCell(col.iNumber, col.strLabel, m_strUnit);
    m_out.append(slCells.join(QLatin1Char(m_cSeparator)).toLocal8Bit() + "\r\n");
}

void TextTableSink::setCal(int iColumn, const CHANNEL_CAL &cal)
{
    m_tables[size_t(iColumn)].reset(cal, m_dbFactor, m_baUnit);
}

char *TextTableSink::appendTime(char *p, qint64 iSample)
{
    if (m_iTimeFormat == EXPORT_TIME_ISO) {
        // Whole microseconds from the start, exact for any rate.
        const qint64 iRate = qMax<qint64>(1, m_iRate);
        // Whole seconds and the remainder are scaled apart, so large sample numbers do not
        // overflow. The remainder is rounded to the nearest microsecond: with rate 3 and sample 4,
        // 1,000,000 + (1,000,000 + 1) / 3 gives 1,333,333 µs.
        const qint64 llUs
            = m_llStartUs + (iSample / iRate) * 1000000 + ((iSample % iRate) * 1000000 + iRate / 2) / iRate;
        qint64 llSecond = llUs / 1000000;
        qint64 llMicro = llUs % 1000000;
        // Division truncates toward zero, so a negative time is moved to a non-negative
        // microsecond of the second before.
        if (llMicro < 0) {
            llMicro += 1000000;
            --llSecond;
        }
        // The date text changes only once per second; within a second, only the six microsecond
        // digits are new.
        if (llSecond != m_llIsoSecond) {
            m_llIsoSecond = llSecond;
            m_baIsoSecond = QDateTime::fromSecsSinceEpoch(llSecond, Qt::UTC)
                                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."))
                                .toLatin1();
        }
        p = appendText(p, m_baIsoSecond);
        p = appendDigits(p, llMicro, 6);
        *p++ = 'Z';
        return p;
    }
    // The time of a sample in the column's unit, as the whole record gives it.
    const double dbScale = m_iTimeFormat == EXPORT_TIME_S ? 1000.0 : 1.0;
    const auto value = [this, dbScale](qint64 i) { return (m_fnMs ? m_fnMs(i) : 0.0) / dbScale; };
    // The decimal form is set up on the first time cell from t(0) and t(1) − t(0). A later time
    // that strays from that step still falls back to formatG inside append.
    if (!m_fDecimalTimeSet) {
        m_decimalTime.reset(value(0), value(1) - value(0));
        m_fDecimalTimeSet = true;
    }
    return appendText(m_decimalTime.append(p, iSample, value(iSample)), m_baTimeUnit);
}

bool TextTableSink::row(qint64 iSample, const qint32 *codes, const double *means, const bool *present)
{
    char *p = m_out.reserve(m_iRowMax);
    bool fColumn = false;
    if (m_fTime) {
        p = appendTime(p, iSample);
        fColumn = true;
    }
    const size_t n = m_tables.size();
    for (size_t c = 0; c < n; ++c) {
        if (fColumn)
            *p++ = m_cSeparator;
        fColumn = true;
        // An absent cell still gets its separator, so the columns stay aligned. A non-null means
        // marks an averaged row, formatted rather than cached.
        if (!present[c])
            continue;
        p = means ? m_tables[c].appendValue(p, means[c]) : m_tables[c].append(p, codes[c]);
    }
    *p++ = '\r';
    *p++ = '\n';
    m_out.commit(p);
    // Reports any earlier failed write of the buffer thread, so the caller can stop early.
    return !m_out.failed();
}

bool TextTableSink::finish()
{
    return m_out.finish();
}
