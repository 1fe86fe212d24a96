#pragma once

#include "core/logfile/SampleDecoder.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/pipeline/InstrumentStream.h"
#include "core/pipeline/LevelCrossing.h"
#include "core/pipeline/RunConditions.h"
#include "core/pipeline/RunEvents.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <vector>

// The reader's watch over the blocks of a run with start conditions or
// alarms. Until the run starts, pass() keeps the blocks' bytes back (as many
// as the pre-trigger needs) and hands nothing on; on the trigger it hands on
// one block made of the pre-trigger samples and the rest of the triggering
// block, and from then on every block, with the time offset that puts time
// zero on the trigger. scan() finds the alarms of the samples kept.
// Reader thread only, but for waiting().
class EventWatch
{
public:
    EventWatch(const RUN_CONDITIONS &conditions, const InstrumentStreams &streams, RunEvents *pEvents);

    // The block to log in place of block, or nullptr while the run waits.
    // The result lives until the next call.
    const WAVE_DATA *pass(const WAVE_DATA &block);
    // Alarms among the samples of the block pass() returned, held until commit().
    void scan(const WAVE_DATA &block);
    // Samples per channel the run may keep by its stop after the first
    // alarm (from its first sample to the stop); 0 while there is no limit.
    qint64 alarmStopSamples() const;
    // The first llKeep samples (-1: all) of the block scanned last are kept:
    // their alarms become the run's events.
    void commit(qint64 llKeep);

    bool waiting() const { return m_fWaiting; }
    // Samples kept before the trigger (valid once started).
    qint64 preTriggerKept() const { return m_llPre; }
    // Once started: the log's first sample counted from the acquisition's
    // start, and when the start was found (ms since 1970).
    qint64 startSample() const { return m_llStartSample; }
    qint64 startMs() const { return m_llStartMs; }
    // Largest pre-trigger memory, bytes: half the ring, the rest for what follows.
    static qint64 maxPreTriggerBytes();
    // The longest pre-trigger, ms, for frames of these bits at a rate.
    static qint64 maxPreTriggerMs(qint64 llRate, const QList<int> &lstFrameBits);

private:
    struct KEPT
    {
        std::vector<QByteArray> parts; // one per stream
        qint64 llSamples = 0;
    };
    struct ALARM
    {
        ALARM_LIMIT limit;
        LevelCrossing crossing;
        bool fCalSet = false;
    };

    // Codes of one channel of a block into m_codes; their count.
    qint64 decodeChannel(const WAVE_DATA &block, int iChannel, qint64 llMax);
    double volts(const WAVE_DATA &block, int iChannel, qint32 iCode) const;
    bool startAtTime() const;
    // Trigger sample of the block, -1 when none.
    qint64 findTrigger(const WAVE_DATA &block);
    qint64 blockSamples(const WAVE_DATA &block) const;
    void keep(const WAVE_DATA &block, qint64 llSamples);
    const WAVE_DATA *start(const WAVE_DATA &block, qint64 llTrigger);
    const WAVE_DATA *withOffset(const WAVE_DATA &block);
    bool oddFrames() const;

    RUN_CONDITIONS m_conditions;
    RunEvents *m_pEvents;
    struct STREAM
    {
        int iDevice = 0;
        int iFirstChannel = 0;
        int iChannels = -1;
        int iFrameBits = 0;
    };
    std::vector<STREAM> m_streams;
    bool m_fFrameBitsKnown = false;
    std::atomic<bool> m_fWaiting { false };
    LevelCrossing m_trigger;
    bool m_fTriggerCal = false;
    std::vector<ALARM> m_alarms;
    std::deque<KEPT> m_kept;
    qint64 m_llKeptSamples = 0;
    qint64 m_llPre = 0;
    qint64 m_llTimeOffset = 0;
    qint64 m_llSeen = 0; // samples of the blocks seen while waiting
    qint64 m_llStartSample = 0;
    qint64 m_llStartMs = 0;
    qint64 m_llLogged = 0; // samples of the log before the next scanned block
    qint64 m_llScanned = 0; // samples of the block scanned last
    qint64 m_llRate = 0;
    qint64 m_llFirstAlarm = -1; // sample of the log
    std::vector<RUN_EVENT> m_found; // the alarms of the block scanned last
    std::vector<qint32> m_codes;
    std::vector<QByteArray> m_startParts;
    WAVE_DATA m_out;
    WAVE_DATA m_view; // one instrument's part of a stack's block
};
