#pragma once

#include "core/export/ExportRowSink.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Output written in large chunks by a thread of its own, so that formatting
// the next chunk overlaps writing the last; remembers the first failed write.
class ExportBuffer
{
public:
    explicit ExportBuffer(QFile &file);
    ~ExportBuffer();
    ExportBuffer(const ExportBuffer &) = delete;
    ExportBuffer &operator=(const ExportBuffer &) = delete;

    char *reserve(size_t iBytes)
    {
        std::vector<char> &buffer = m_buffers[m_iFill];
        if (m_iUsed + iBytes > buffer.size()) {
            flush();
            if (iBytes > m_buffers[m_iFill].size())
                m_buffers[m_iFill].resize(iBytes);
        }
        return m_buffers[m_iFill].data() + m_iUsed;
    }
    void commit(char *pEnd) { m_iUsed = size_t(pEnd - m_buffers[m_iFill].data()); }
    void append(const QByteArray &ba);
    // Hands what is filled to the writer and goes on in the other buffer.
    void flush();
    // Waits until everything handed over is written; true when every write succeeded.
    bool finish();
    bool failed() const { return m_fFailed.load(std::memory_order_relaxed); }

private:
    void writerLoop();

    static constexpr size_t CAPACITY = 4 << 20;
    QFile &m_file;
    std::vector<char> m_buffers[2];
    int m_iFill = 0;
    size_t m_iUsed = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const char *m_pPending = nullptr; // the buffer the writer owns, until it is written
    size_t m_iPending = 0;
    bool m_fStop = false;
    std::atomic<bool> m_fFailed { false };
    std::thread m_writer;
};

// The text of every sample code of one channel, formatted once on first use:
// exactly QString::number(value, 'g', 9) followed by the unit.
class CodeTextTable
{
public:
    void reset(const CHANNEL_CAL &cal, double dbFactor, const QByteArray &baUnit);
    char *append(char *p, qint32 iCode);
    char *appendValue(char *p, double dbCode) const; // a mean, formatted each time

private:
    double m_dbScale = 0.0; // output units per code
    double m_dbOffset = 0.0;
    double m_dbFactor = 1.0;
    QByteArray m_baUnit;
    std::vector<quint32> m_offsets; // into m_texts; ~0 = not formatted yet
    std::vector<quint8> m_lengths;
    std::string m_texts;
};

// Time texts of a column whose times are whole multiples of a decimal step
// (1 MS/s: 0.001 ms): the text is built from the exact decimal instead of
// being formatted, and is exactly what NumberText::formatG(time, 12) gives.
// Any time it cannot vouch for (an odd step, too many digits, a computed time
// away from its decimal) is formatted as before.
class DecimalTimeText
{
public:
    // Times t(i) = dbFirst + i * dbStep; finds the decimals that hold both exactly.
    void reset(double dbFirst, double dbStep);
    // The text of t(i), given its computed value dbValue.
    char *append(char *p, qint64 i, double dbValue) const;

private:
    bool m_fDecimal = false;
    int m_iDecimals = 0; // digits after the point of one unit
    qint64 m_llFirst = 0; // t(0) in units
    qint64 m_llStep = 0; // units per sample
};

// Rows as tab-separated text or comma-separated values (the Files tab's
// export): optional header line, time column and units.
class TextTableSink : public ExportRowSink
{
public:
    TextTableSink(QFile &file, char cSeparator, const EXPORT_TEXT_OPTIONS &options, qint64 iSampleRate,
        qint64 llStartUs);
    // Milliseconds of a sample number, as the time column shows them.
    void setTimeSource(std::function<double(qint64)> fnMs) { m_fnMs = std::move(fnMs); }
    void writeHeader(const std::vector<EXPORT_COLUMN> &cols);
    void setCal(int iColumn, const CHANNEL_CAL &cal) override;
    bool row(qint64 iSample, const qint32 *codes, const double *means, const bool *present) override;
    // Writes what is buffered; false when any write failed.
    bool finish();

    // Column header of a channel: its label, else "CH <number>", with the unit.
    static QString headerCell(int iNumber, const QString &strLabel, const QString &strUnit);

private:
    char *appendTime(char *p, qint64 iSample);

    ExportBuffer m_out;
    char m_cSeparator;
    bool m_fTime;
    bool m_fHeader;
    int m_iTimeFormat;
    QString m_strUnit;
    QByteArray m_baUnit;
    QByteArray m_baTimeUnit;
    double m_dbFactor;
    qint64 m_iRate;
    qint64 m_llStartUs;
    std::function<double(qint64)> m_fnMs;
    std::vector<CodeTextTable> m_tables;
    size_t m_iRowMax = 0;
    DecimalTimeText m_decimalTime;
    bool m_fDecimalTimeSet = false;
    qint64 m_llIsoSecond = -1; // the second whose text m_baIsoSecond holds
    QByteArray m_baIsoSecond;
};
