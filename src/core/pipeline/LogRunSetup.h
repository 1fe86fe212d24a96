#pragma once

// The steps of preparing a logging run that do not depend on a window: the
// settings record filled from the instrument library, the log header, the
// display window the run records with, the stop conditions, the working
// directory check and the file name prefix rule. The Capture tab and the
// command-line recorder both prepare their runs through these, so that a run
// made by either is the same run.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

class VexHwCtrl;
struct CONFIG_LOG;
struct CtrlPanelParam;
struct HEADER_LOG;
struct InstrumentSettings;

constexpr double LOG_LOW_DISK_GIB = 50.0; // at or below this, Run asks first

// Codes of checkLogDirectory.
enum LogDirCode : int
{
    LOG_DIR_OK = 0,
    LOG_DIR_LOW_SPACE = 1, // usable, but LOG_LOW_DISK_GIB or less free
    LOG_DIR_MISSING = 2, // does not exist or is not a directory
    LOG_DIR_NOT_WRITABLE = 3,
};

// The instrument library's backend options from the program's settings
// (the libsigrok connections and whether its demo driver is listed).
QVariantMap instrumentBackendOptions(const InstrumentSettings &settings);

// Defaults, capability tables and channel count of the opened instruments;
// roll mode on.
void fillConfigFromLibrary(VexHwCtrl &hw, CONFIG_LOG *pCfg);
// What the parameter operations cannot know of the opened instrument: a
// resolution it has, and its own list of sample rates. Returns the change mask.
int fitConfigToLibrary(VexHwCtrl &hw, CtrlPanelParam *pParam);
// False when cfg was set up for other instruments (channels or ranges differ).
bool configMatchesLibrary(VexHwCtrl &hw, const CONFIG_LOG &cfg);

// The header every segment of a run starts with: the devices in the order
// they were opened, each with its log header value.
HEADER_LOG makeLogHeader(VexHwCtrl &hw, const QStringList &slSerials);

// The display window a run records: from -50 s to the larger of five
// divisions and 3192 sample spans.
void setLogWindow(CONFIG_LOG *pCfg);

constexpr int LOG_TIME_UNITS = 4;
constexpr int LOG_SIZE_UNITS = 3;

// Stop conditions, by the index of the Capture tab's unit boxes: time units
// s, min, h, day; size units kB, MB, GB (powers of 1000). Out-of-range units
// count as the nearest one.
qint64 stopTimeMs(double dbValue, int iUnit);
qint64 stopSizeBytes(double dbValue, int iUnit);

// A LogDirCode for strDir; LOG_DIR_LOW_SPACE and LOG_DIR_OK from the free
// bytes of its volume.
int checkLogDirectory(const QString &strDir);
int freeSpaceCode(qint64 llBytesAvailable);

// File name prefixes: letters, digits, "-" and "_".
extern const char *const LOG_PREFIX_PATTERN;
bool isValidLogPrefix(const QString &strPrefix);
// strDir + "/" + strPrefix, cleaned, with native separators.
QString logBasePath(const QString &strDir, const QString &strPrefix);

// Channels that are on but that a run will not record, lowest first.
QList<int> unrecordedChannels(const CONFIG_LOG &cfg);

// "CH 1, CH 3" for the 0-based channels given.
QString channelListText(const QList<int> &lstChannels);
