#pragma once

// A recording without a window: the instruments a request names opened and
// checked, the run set up as the Capture tab sets it up, run through the
// logging controller, and its files and end summed up. vexlog-record parses
// its command line into a request and prints what the job reports.

#include "core/pipeline/LogStatus.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class VexLoggerHandler;

// What to record, and how long.
struct RECORDING_REQUEST
{
    bool fDemo = false; // the simulated demo instrument
    QString strDevice; // a serial, or sigrok:DRIVER[:option=value...]
    QStringList slStack; // serials, head first
    bool fChannels = false; // lstChannels replaces the channels of the settings
    QList<int> lstChannels; // 0-based, numbered across a stack
    double dbRate = 0.0; // S/s; 0 = as set up
    int iBits = 0; // 0 = as set up
    QString strPrefix;
    QString strDir;
    qint64 llTimeLimitMs = 0; // 0 = none
    qint64 llSizeLimit = 0; // bytes; 0 = none
    QString strSettings; // a saved logger settings file; empty = the instruments' defaults
    bool fAllowSleep = false;
    RUN_CONDITIONS conditions; // start, alarms, repeat
};

// Why a recording could not be made.
enum RecordingProblemKind : int
{
    RECORDING_OK = 0,
    RECORDING_FAILED = 1, // instruments not available, in use, miscabled, or the run did not start
    RECORDING_BAD_REQUEST = 2, // the request does not fit the instruments
};

struct RECORDING_PROBLEM
{
    int iKind = RECORDING_OK;
    QString strText;
    bool isSet() const { return iKind != RECORDING_OK; }
};

// One instrument as a listing shows it.
struct LISTED_INSTRUMENT
{
    QString strSerial;
    QString strModel; // the family's model name, or the maker's vendor and model
    int iChannels = 0; // 0 when it could not be opened
    bool fStackable = false;
    QString strCabling; // "REF-IN from X\tTRIG-IN from Y", "cabling not detected", or empty
    QString strConnection; // how a libsigrok instrument is reached; empty for USB scans
};

// What a finished run left.
struct RECORDING_RESULT
{
    QStringList slFiles; // every file of the run, native separators
    QString strEvents; // its events file; empty when it has none
    qint64 llBytes = 0; // sample bytes in them
    qint64 llSamples = 0; // per channel
    double dbSeconds = 0.0;
    QString strEndedBy; // logEndReason
    QStringList slMessages; // what the user must hear about the end, in order
    bool fEndedWell = false;
};

class RecordingJob
{
    Q_DECLARE_TR_FUNCTIONS(RecordingJob)

public:
    // fnNote hears warnings that do not stop the job (corrupted calibration data).
    explicit RecordingJob(std::function<void(const QString &)> fnNote = {});
    ~RecordingJob();
    RecordingJob(const RecordingJob &) = delete;
    RecordingJob &operator=(const RecordingJob &) = delete;

    // The connected instruments (or the demo instrument) with their channels
    // and, for two or more stackable ones, their cabling.
    RECORDING_PROBLEM listInstruments(bool fDemo, QList<LISTED_INSTRUMENT> *plstInstruments);

    // Opens the instruments of the request and sets the run up; nothing is written yet.
    RECORDING_PROBLEM prepare(const RECORDING_REQUEST &request);
    // "CH 1, CH 2 of Demo 1 at 100 kS/s, 12 bits, into DIR/PREFIX_*.LOG", after prepare.
    QString description() const;

    // Starts the run (again after finish(), for a repeat); fnFinished follows on this thread once it has
    // ended, also when the disk check refused it. False (with the reason) when no run was started and nothing
    // will follow.
    bool start(std::function<void()> fnFinished, RECORDING_PROBLEM *pProblem);
    // Asks the run to end; it then ends on its own, its last file kept.
    void stop();
    const LOG_STATUS &status() const { return *m_pStatus; }

    // After fnFinished: the run's files and how it ended. The computer may sleep again.
    RECORDING_RESULT finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::unique_ptr<LOG_STATUS> m_pStatus; // a new one for every run
};
