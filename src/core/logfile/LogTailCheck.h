#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <vector>

// Judges whether sample bytes that never reached a sync are what the writer
// wrote. A power cut can leave the end of a segment zero-filled (the file's
// size was durable, its blocks were not) or holding stale blocks; neither
// looks like the signal the same instruments delivered just before.
//
// The check works on whole-frame units and byte columns (byte j of every
// unit), so that it needs no decoding: an 8-bit channel is a column, and the
// high byte of a 12- or 16-bit code is a slowly moving column. Against the
// durable samples just before (the reference) a window of the tail fails
// when it is all zeros and the reference never sat at zero that long, when
// a tenth of a column's values lie well outside the column's range, or when
// a column's mean step from unit to unit is several times the reference's
// (random bytes jump across the whole range; a sampled signal does not).
// A signal that is itself noise over the whole range cannot be told from
// garbage and passes.
class LogTailCheck
{
    Q_DECLARE_TR_FUNCTIONS(LogTailCheck)

public:
    // reference: the durable sample bytes just before the tail (its last
    // REFERENCE_UNITS whole units are used); iUnitBytes: bytes of a whole-frame unit.
    LogTailCheck(const QByteArray &reference, int iUnitBytes);

    // Too few durable units to compare with: every window fails.
    bool hasReference() const { return m_iRefUnits >= MIN_REFERENCE_UNITS; }

    // Bytes from the start of the tail (whole units) that pass, window by
    // window up to the first that fails; *pstrReason says why that one failed.
    qint64 plausibleBytes(const char *pTail, qint64 llLen, QString *pstrReason) const;

    static constexpr int WINDOW_UNITS = 256;
    static constexpr int REFERENCE_UNITS = 65536;
    static constexpr int MIN_REFERENCE_UNITS = 64;

private:
    struct COLUMN
    {
        int iMin = 255;
        int iMax = 0;
        double dbMeanStep = 0.0;
    };
    bool windowPasses(const quint8 *p, qint64 llUnits, QString *pstrReason) const;

    int m_iUnit;
    qint64 m_iRefUnits = 0;
    qint64 m_iLongestZeroRun = 0; // units
    std::vector<COLUMN> m_columns;
};
