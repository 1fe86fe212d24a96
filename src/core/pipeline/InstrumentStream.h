#pragma once

// One instrument's stream of a logging run: its ring, the record of its last
// block and the header and configuration its segment files carry. A single
// instrument's run has one stream that logs the first buffer of every block
// into today's files; a stacked run has one per instrument with channels on,
// each written to files of its own that are logs of that instrument alone.

#include "core/logfile/LogFormat.h"
#include "core/pipeline/LatestBlock.h"
#include "core/pipeline/LogRing.h"

#include <QString>

#include <memory>
#include <vector>

struct INSTRUMENT_STREAM
{
    int iDevice = 0; // stack position of the instrument; 0 = head
    int iFirstChannel = 0; // its first channel in the stack's numbering
    int iChannels = -1; // its channel count; -1 = the run's only instrument
    QString strTag; // inserted before the segment number: "" or "_dev<k>"
    // What its segment files carry: the caller's records for a single
    // instrument, else the copies below.
    const HEADER_LOG *pHeader = nullptr;
    CONFIG_LOG *pConfig = nullptr;
    HEADER_LOG header;
    CONFIG_LOG config;
    LogRing ring;
    LatestBlock latest;
};

using InstrumentStreams = std::vector<std::unique_ptr<INSTRUMENT_STREAM>>;

// The configuration of one instrument of a stack as its own log holds it:
// one device, its iChannels channels from iFirstChannel renumbered from 0.
CONFIG_LOG instrumentConfig(const CONFIG_LOG &stack, int iFirstChannel, int iChannels);

// Streams of a run of instruments with these channel counts (stack order).
// One instrument: one stream on the caller's records. A stack: one stream
// per instrument whose channels include one that is on.
InstrumentStreams makeInstrumentStreams(
    const QList<int> &lstDeviceChannels, const HEADER_LOG *pHeader, CONFIG_LOG *pConfig);
