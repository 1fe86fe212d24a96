/*
 * Holds back a run's data until its start condition holds, and reports alarm crossings in what is
 * logged. Each block goes through pass(): while waiting it returns nullptr and, for a trigger
 * start, keeps recent blocks as history. When the trigger is found, start() joins that history
 * with the current block, cuts it to the pre-trigger window and returns it as one block; later
 * blocks come back with the matching time offset. scan() finds alarm crossings in a block and
 * commit() passes on those inside the part actually logged, so scan() comes before commit() for
 * each block. Returned blocks and decoded codes live in members reused by later calls.
 */
#include "core/pipeline/EventWatch.h"

#include "core/logfile/FrameFormat.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/RunEvents.h"

#include <cmath>

namespace {
QList<qint32> streamTypes(const WAVE_DATA &block, int iFirst, int iChannels)
{
    // A negative channel count stands for all channel types of the block.
    return iChannels < 0 ? block.listChannelType : block.listChannelType.mid(iFirst, iChannels);
}
} // namespace

EventWatch::EventWatch(const RUN_CONDITIONS &conditions, const InstrumentStreams &streams, RunEvents *pEvents)
    : m_conditions(conditions)
    , m_pEvents(pEvents)
    , m_trigger(conditions.start.edge, conditions.start.dbLevel, conditions.start.dbHysteresis)
{
    // Frame widths start at 0 and are filled in from the first block in pass().
    for (const auto &p : streams)
        m_streams.push_back({ p->iDevice, p->iFirstChannel, p->iChannels, 0 });
    // Every mode but START_NOW waits, START_AT_TIME included.
    m_fWaiting = conditions.start.iMode != START_NOW;
    for (const ALARM_LIMIT &limit : conditions.alarms) {
        // A below-limit alarm fires on a falling crossing, every other kind on a rising one.
        const CrossingEdge edge = limit.iKind == ALARM_BELOW ? CrossingEdge::Falling : CrossingEdge::Rising;
        m_alarms.push_back({ limit, LevelCrossing(edge, limit.dbLevel, limit.dbHysteresis), false });
    }
}

qint64 EventWatch::maxPreTriggerBytes()
{
    return LOG_RING_BYTES / 2;
}

qint64 EventWatch::maxPreTriggerMs(qint64 llRate, const QList<int> &lstFrameBits)
{
    qint64 llBitsPerSample = 0;
    // Widths are summed over all frames; a width of 0 or less counts as one byte.
    for (int iBits : lstFrameBits)
        llBitsPerSample += iBits > 0 ? iBits : 8;
    if (llRate <= 0 || llBitsPerSample <= 0)
        return 0;
    const qint64 llSamples = maxPreTriggerBytes() * 8 / llBitsPerSample;
    // Whole seconds and the remainder are converted apart, so llSamples is never multiplied by
    // 1000 directly: 2500 samples at 1000 S/s give 2000 + 500 = 2500 ms.
    return llSamples / llRate * 1000 + llSamples % llRate * 1000 / llRate;
}

qint64 EventWatch::decodeChannel(const WAVE_DATA &block, int iChannel, qint64 llMax)
{
    // A stack's channel is read as its instrument's log holds it: that
    // instrument's buffer alone, its channels numbered from 0.
    const WAVE_DATA *pView = &block;
    int iLocal = iChannel;
    // A stream without a channel count, or no matching stream, leaves the whole block and the
    // global index in use.
    for (const STREAM &s : m_streams) {
        if (s.iChannels < 0 || iChannel < s.iFirstChannel || iChannel >= s.iFirstChannel + s.iChannels)
            continue;
        qint64 llLen = 0;
        const quint8 *p = block.buffer(s.iDevice, &llLen);
        m_view = block;
        m_view.iChannelsPerDevice = s.iChannels;
        m_view.listChannelType = block.listChannelType.mid(s.iFirstChannel, s.iChannels);
        m_view.listChannelCal = block.listChannelCal.mid(s.iFirstChannel, s.iChannels);
        m_view.listDataPtr = QList<quint8 *> { const_cast<quint8 *>(p) };
        m_view.listDataLen = QList<qint64> { p ? llLen : 0 };
        pView = &m_view;
        iLocal = iChannel - s.iFirstChannel;
        break;
    }
    const SAMPLE_DECODER d = SAMPLE_DECODER::forChannel(*pView, iLocal);
    // llMax < 0 means every sample of the channel.
    qint64 n = d.iCount;
    if (llMax >= 0)
        n = qMin(n, llMax);
    if (n <= 0)
        return 0;
    // m_codes only grows; it holds this channel's codes from sample 0 until the next decode.
    if (qint64(m_codes.size()) < n)
        m_codes.resize(size_t(n));
    qint64 llLen = 0;
    d.decode(pView->buffer(pView->channelDevice(iLocal), &llLen), 0, n, m_codes.data());
    return n;
}

double EventWatch::volts(const WAVE_DATA &block, int iChannel, qint32 iCode) const
{
    const CHANNEL_CAL cal = block.listChannelCal.value(iChannel);
    // An index past the calibration list yields a default-constructed calibration.
    return ((double(iCode) - cal.a) * cal.c + cal.b) * cal.e;
}

bool EventWatch::oddFrames() const
{
    for (const STREAM &s : m_streams) {
        // One stream whose width is not whole bytes makes the start snap to even samples for all
        // streams.
        if (s.iFrameBits % 8 != 0)
            return true;
    }
    return false;
}

const WAVE_DATA *EventWatch::pass(const WAVE_DATA &block)
{
    // Frame widths come from the first block only and are then fixed.
    if (!m_fFrameBitsKnown) {
        for (STREAM &s : m_streams)
            s.iFrameBits = FrameFormat::sharedFrameBits(streamTypes(block, s.iFirstChannel, s.iChannels));
        m_fFrameBitsKnown = true;
    }
    if (!m_fWaiting)
        return withOffset(block);
    const qint64 llSamples = blockSamples(block);
    // llSeen is the absolute index of this block's first sample, counted over every block seen
    // while waiting.
    const qint64 llSeen = m_llSeen;
    m_llSeen += llSamples;
    const START_CONDITION &c = m_conditions.start;
    if (c.iMode == START_AT_TIME) {
        if (QDateTime::currentDateTime() < c.dtStart)
            return nullptr;
        // A timed start releases the whole first block after dtStart, with no pre-trigger history
        // and no time offset.
        m_llStartSample = llSeen;
        m_llStartMs = QDateTime::currentMSecsSinceEpoch();
        m_fWaiting = false;
        return withOffset(block);
    }
    const qint64 llTrigger = findTrigger(block);
    if (llTrigger < 0) {
        keep(block, llSamples);
        return nullptr;
    }
    m_llStartMs = QDateTime::currentMSecsSinceEpoch();
    const WAVE_DATA *pStart = start(block, llTrigger);
    // This needs m_llPre from start(), so it follows that call; it gives the absolute index of the
    // first released sample.
    m_llStartSample = llSeen + llTrigger - m_llPre;
    return pStart;
}

qint64 EventWatch::findTrigger(const WAVE_DATA &block)
{
    const int iChannel = m_conditions.start.iChannel;
    // Calibration is set once, when the channel exists in the block; until then no trigger is
    // reported.
    if (!m_fTriggerCal && iChannel < block.listChannelCal.size())
        m_fTriggerCal = m_trigger.setConversion(block.listChannelCal.at(iChannel));
    const qint64 n = decodeChannel(block, iChannel, -1);
    return m_fTriggerCal && n > 0 ? m_trigger.next(m_codes.data(), n) : -1;
}

qint64 EventWatch::blockSamples(const WAVE_DATA &block) const
{
    for (const STREAM &s : m_streams) {
        qint64 llLen = 0;
        // The first stream with a buffer and a known width sets the count: 3000 bytes of 12-bit
        // frames are 2000 samples.
        if (block.buffer(s.iDevice, &llLen) && s.iFrameBits > 0)
            return llLen * 8 / s.iFrameBits;
    }
    return 0;
}

void EventWatch::keep(const WAVE_DATA &block, qint64 llSamples)
{
    KEPT k;
    for (const STREAM &s : m_streams) {
        qint64 llLen = 0;
        const quint8 *p = block.buffer(s.iDevice, &llLen);
        // The bytes are copied, one part per stream in stream order; a stream without a buffer
        // gets an empty part.
        k.parts.push_back(p ? QByteArray(reinterpret_cast<const char *>(p), int(llLen)) : QByteArray());
    }
    k.llSamples = llSamples;
    m_llKeptSamples += k.llSamples;
    m_kept.push_back(std::move(k));
    // Only what a trigger in the next block can still need stays.
    const qint64 llPre = preTriggerSamples(m_conditions.start.llPreTriggerMs, block.iSampleRate);
    const qint64 llRoom = maxPreTriggerBytes();
    qint64 llBytes = 0;
    for (const KEPT &kept : m_kept) {
        for (const QByteArray &part : kept.parts)
            llBytes += part.size();
    }
    // The oldest block goes while the rest still hold more than llPre samples, or while the bytes
    // exceed the room, even the newest block. With llPre 1000 and three blocks of 600, one goes
    // and 1200 remain.
    while (!m_kept.empty() && (m_llKeptSamples - m_kept.front().llSamples >= llPre + 1 || llBytes > llRoom)) {
        for (const QByteArray &part : m_kept.front().parts)
            llBytes -= part.size();
        m_llKeptSamples -= m_kept.front().llSamples;
        m_kept.pop_front();
    }
}

const WAVE_DATA *EventWatch::start(const WAVE_DATA &block, qint64 llTrigger)
{
    m_fWaiting = false;
    const qint64 llRate = block.iSampleRate;
    const qint64 llWanted = preTriggerSamples(m_conditions.start.llPreTriggerMs, llRate);
    // Samples kept and the trigger, counted from the first kept one.
    const qint64 llAt = m_llKeptSamples + llTrigger;
    // History shorter than the wanted window starts at the first kept sample.
    qint64 llFirst = qMax<qint64>(0, llAt - llWanted);
    // 12-bit frames come in byte-aligned pairs: start on a pair.
    if (oddFrames())
        llFirst &= ~qint64(1);
    // The pre-trigger samples actually released; snapping to a pair can add one.
    m_llPre = llAt - llFirst;
    m_startParts.assign(m_streams.size(), QByteArray());
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const STREAM &s = m_streams[i];
        QByteArray &out = m_startParts[i];
        for (const KEPT &k : m_kept)
            out += k.parts[i];
        qint64 llLen = 0;
        const quint8 *p = block.buffer(s.iDevice, &llLen);
        if (p)
            out.append(reinterpret_cast<const char *>(p), int(llLen));
        // Each stream drops the bytes of its first llFirst samples, so all streams start at the
        // same sample.
        out.remove(0, int(segmentBytes(llFirst, s.iFrameBits)));
    }
    m_kept.clear();
    m_llKeptSamples = 0;
    // Time from the first released sample to the trigger, in units of 1e-12 s: 500 samples at 1
    // MS/s give 500000000.
    m_llTimeOffset = llRate > 0 ? std::llround(double(m_llPre) * 1e12 / double(llRate)) : 0;

    m_out = block;
    m_out.iTimeOffset = m_llTimeOffset;
    // Every device pointer is cleared, then each stream's device points into m_startParts, which
    // owns the bytes; devices outside every stream stay empty.
    for (int d = 0; d < m_out.listDataPtr.size(); ++d) {
        m_out.listDataPtr[d] = nullptr;
        if (d < m_out.listDataLen.size())
            m_out.listDataLen[d] = 0;
    }
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const int d = m_streams[i].iDevice;
        while (m_out.listDataPtr.size() <= d)
            m_out.listDataPtr.append(nullptr);
        while (m_out.listDataLen.size() <= d)
            m_out.listDataLen.append(0);
        m_out.listDataPtr[d] = reinterpret_cast<quint8 *>(m_startParts[i].data());
        m_out.listDataLen[d] = m_startParts[i].size();
    }
    if (m_pEvents) {
        const int iChannel = m_conditions.start.iChannel;
        RUN_EVENT e;
        e.llSample = m_llPre;
        e.iChannel = iChannel;
        e.strKind = QStringLiteral("trigger");
        // m_codes still holds the trigger channel decoded by findTrigger, so the code at llTrigger
        // gives the level; e.llSample is the trigger's place in the start block.
        e.dbVolts = volts(block, iChannel, m_codes[size_t(llTrigger)]);
        m_pEvents->add(e);
    }
    return &m_out;
}

const WAVE_DATA *EventWatch::withOffset(const WAVE_DATA &block)
{
    // With no offset (immediate or timed start), the caller's block itself is returned.
    if (m_llTimeOffset == 0)
        return &block;
    m_out = block;
    m_out.iTimeOffset = m_llTimeOffset;
    return &m_out;
}

void EventWatch::scan(const WAVE_DATA &block)
{
    // Events belong to one block; any not committed are dropped here.
    m_found.clear();
    m_llScanned = 0;
    // The last positive rate is kept for alarmStopSamples().
    if (block.iSampleRate > 0)
        m_llRate = block.iSampleRate;
    for (ALARM &alarm : m_alarms) {
        const int iChannel = alarm.limit.iChannel;
        if (!alarm.fCalSet && iChannel < block.listChannelCal.size())
            alarm.fCalSet = alarm.crossing.setConversion(block.listChannelCal.at(iChannel));
        const qint64 n = decodeChannel(block, iChannel, -1);
        // The longest decoded channel bounds what commit() counts, alarms still without
        // calibration included.
        m_llScanned = qMax(m_llScanned, n);
        if (!alarm.fCalSet)
            continue;
        qint64 i = 0;
        while (i < n) {
            const qint64 llAt = alarm.crossing.next(m_codes.data() + i, n - i);
            if (llAt < 0)
                break;
            // next() returns an offset from i; stepping past the crossing with ++i keeps it from
            // being reported twice.
            i += llAt;
            RUN_EVENT e;
            // The index counts from the log's first sample; seconds are measured from the trigger
            // by subtracting m_llPre.
            e.llSample = m_llLogged + i;
            e.dbSeconds
                = block.iSampleRate > 0 ? double(e.llSample - m_llPre) / double(block.iSampleRate) : 0.0;
            e.iChannel = iChannel;
            e.strKind = alarm.limit.iKind == ALARM_BELOW ? QStringLiteral("below") : QStringLiteral("above");
            e.dbVolts = volts(block, iChannel, m_codes[size_t(i)]);
            m_found.push_back(e);
            // Earliest alarm sample over all alarms and blocks.
            if (m_llFirstAlarm < 0 || e.llSample < m_llFirstAlarm)
                m_llFirstAlarm = e.llSample;
            ++i;
        }
    }
}

qint64 EventWatch::alarmStopSamples() const
{
    const qint64 llMs = m_conditions.llStopAfterAlarmMs;
    // Zero means no stop: a negative time, no alarm yet or no known rate.
    if (llMs < 0 || m_llFirstAlarm < 0 || m_llRate <= 0)
        return 0;
    // As a time limit: the samples up to the stop, the alarm's own at least.
    return m_llFirstAlarm + qMax<qint64>(1, samplesInTime(llMs, m_llRate));
}

void EventWatch::commit(qint64 llKeep)
{
    // The log's sample count only matters to alarms.
    if (m_alarms.empty())
        return;
    // llKeep < 0 means the whole scanned block was logged; events past the logged part are
    // dropped, and the log count grows by the kept samples.
    const qint64 llKept = llKeep < 0 ? m_llScanned : qMin(llKeep, m_llScanned);
    for (const RUN_EVENT &e : m_found) {
        if (m_pEvents && e.llSample < m_llLogged + llKept)
            m_pEvents->add(e);
    }
    m_found.clear();
    m_llLogged += llKept;
}
