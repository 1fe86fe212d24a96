/*
 * Builds the streams of a logging run from the instruments' channel counts. A single instrument
 * (one count or none) gets one stream that points at the caller's header and configuration. A
 * stack gets one stream for each instrument that has a channel on. Each of these holds a header
 * copy cut down to its one device, and a configuration whose channel arrays are shifted so its
 * channels start at 0. Its pHeader and pConfig point at those copies inside the stream, which is
 * heap-allocated and owned by a unique_ptr, so moving the pointer into the vector does not move
 * them.
 */
#include "core/pipeline/InstrumentStream.h"

#include <algorithm>
#include <cstring>

CONFIG_LOG instrumentConfig(const CONFIG_LOG &stack, int iFirstChannel, int iChannels)
{
    CONFIG_LOG c = stack;
    // Both bounds keep iFirst + n within PARAM_MAX_CHANNELS; e.g. with 8 slots, iFirst 6 and
    // iChannels 4 give n = 2.
    const int iFirst = qBound(0, iFirstChannel, int(PARAM_MAX_CHANNELS));
    const int n = qBound(0, iChannels, int(PARAM_MAX_CHANNELS) - iFirst);
    // Copies one array member, named by pointer-to-member, so the n entries from iFirst come first
    // and every later slot gets fill.
    auto shift = [&](auto array, auto fill) {
        std::copy(
            std::begin(stack.*array) + iFirst, std::begin(stack.*array) + iFirst + n, std::begin(c.*array));
        std::fill(std::begin(c.*array) + n, std::end(c.*array), fill);
    };
    shift(&CtrlPanelParam::llChVoltDiv, qint64(0));
    shift(&CtrlPanelParam::dbChOffset, 0.0);
    shift(&CtrlPanelParam::ullChFlags, quint64(0));
    shift(&CtrlPanelParam::iChProbeType, qint32(0));
    shift(&CtrlPanelParam::dbChProbe, 0.0);
    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i) {
        if (i < n)
            std::memcpy(c.szChLabel[i], stack.szChLabel[iFirst + i], sizeof c.szChLabel[i]);
        else
            std::memset(c.szChLabel[i], 0, sizeof c.szChLabel[i]);
        // Kept channels get every pane bit set; cleared slots get none.
        c.uChPane[i] = i < n ? 0xFFFFFFFFu : 0u;
    }
    // The aux list is cut only when it reaches the instrument's last channel; otherwise the copy
    // keeps the stack's whole list.
    if (stack.lstChAux.size() >= iFirst + n)
        c.lstChAux = stack.lstChAux.mid(iFirst, n);
    c.iChannelNum = n;
    c.iDeviceNum = 1;
    // The current channel is renumbered and clamped into 0..n-1, which gives 0 when n is 0.
    c.iCurrentChannel = qBound(0, stack.iCurrentChannel - iFirst, qMax(0, n - 1));
    return c;
}

InstrumentStreams makeInstrumentStreams(
    const QList<int> &lstDeviceChannels, const HEADER_LOG *pHeader, CONFIG_LOG *pConfig)
{
    InstrumentStreams streams;
    if (lstDeviceChannels.size() <= 1) {
        std::unique_ptr<INSTRUMENT_STREAM> s(new INSTRUMENT_STREAM);
        s->pHeader = pHeader;
        s->pConfig = pConfig;
        streams.push_back(std::move(s));
        return streams;
    }
    int iFirst = 0;
    for (int d = 0; d < lstDeviceChannels.size(); ++d) {
        // A negative count counts as 0; a stream is made only if one of its channels below
        // iChannelNum is on.
        const int n = qMax(0, lstDeviceChannels[d]);
        bool fOn = false;
        for (int ch = iFirst; ch < iFirst + n && ch < pConfig->iChannelNum; ++ch)
            fOn = fOn || pConfig->IsChannelOn(ch);
        if (fOn) {
            std::unique_ptr<INSTRUMENT_STREAM> s(new INSTRUMENT_STREAM);
            s->iDevice = d;
            s->iFirstChannel = iFirst;
            s->iChannels = n;
            s->strTag = QStringLiteral("_dev%1").arg(d + 1);
            s->header = *pHeader;
            s->header.iDeviceCount = 1;
            // value(d) gives an empty entry when the header lists fewer devices than the stack.
            s->header.strSerialList = QStringList { pHeader->strSerialList.value(d) };
            s->header.listDeviceValue = QList<qint64> { pHeader->listDeviceValue.value(d) };
            s->config = instrumentConfig(*pConfig, iFirst, n);
            s->pHeader = &s->header;
            s->pConfig = &s->config;
            streams.push_back(std::move(s));
        }
        // Skipped instruments still advance iFirst, so later ones keep the stack's channel
        // numbering.
        iFirst += n;
    }
    return streams;
}
