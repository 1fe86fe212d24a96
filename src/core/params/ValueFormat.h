#pragma once

// Shared display formatting: SI numbers, byte sizes, voltages, currents,
// probe sensitivities, channel colours, file extensions and path helpers, and
// the channel lists of the command-line tools. No state; callable from any thread.

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>

// Inline so that every translation unit sees them initialised before its own statics.
inline const QStringList lstSiPrefix { QStringLiteral("p"), QStringLiteral("n"), QString(QChar(0x03BC)),
    QStringLiteral("m"), QString(), QStringLiteral("k"), QStringLiteral("M"), QStringLiteral("G"),
    QStringLiteral("T") };
inline constexpr int SI_PREFIX_NONE = 4;

inline const QStringList lstByteUnit { QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
    QStringLiteral("GB"), QStringLiteral("TB") };

// File type index to extension (0 log, 1-4 waveform types, 5 text, 6 comma-separated).
inline const QMap<int, QString> mapFileExtension { { 0, QStringLiteral(".LOG") },
    { 1, QStringLiteral(".VWF") }, { 2, QStringLiteral(".LWF") }, { 3, QStringLiteral(".GWF") },
    { 4, QStringLiteral(".RWF") }, { 5, QStringLiteral(".txt") }, { 6, QStringLiteral(".csv") } };

// Export voltage unit index to name.
inline const QMap<int, QString> mapVoltageUnit { { 0, QStringLiteral("uV") }, { 1, QStringLiteral("mV") },
    { 2, QStringLiteral("V") } };

// iLast = -1: no upper prefix limit. The result carries the prefix but no unit and
// always ends with "<blank><prefix>", so a unit can be appended directly.
QString FormatSI(
    double dbValue, int iDecimals, int iFirst, int iLast, bool fTrim, double dbMin, double dbMax);
QString FormatSampleRate(double dbValue, int iDecimals, int iFirst, int iLast, double dbMin);
QString FormatByteSize(double dbBytes, int iDecimals);
QString FormatVoltage(double dbMicroVolts);
QString FormatCurrent(double dbMicroAmps);
QString FormatProbeSensitivity(double dbMilliVoltsPerAmp);

// iChannel is 0-based; the 16 colours repeat.
QColor ChannelColor(int iChannel);

QString PathNormalize(const QString &strPath);
QString PathFileName(const QString &strPath);
QString PathDir(const QString &strPath);
QString PathChangeSuffix(const QString &strPath, const QString &strSuffix);
QString PathCollapseBackslashes(const QString &strPath);

// Channel numbers from 1 separated by commas ("1,3,5"), in the order given;
// false (and a partial list) on anything else, an empty list included.
bool ParseChannelList(const QString &strText, QList<int> *plstNumbers);
