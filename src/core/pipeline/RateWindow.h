#pragma once

#include <QtGlobal>

#include <deque>
#include <utility>

// Transfer rate over the most recent stretch of a run. Blocks arrive whole,
// so a window shorter than a block's period counts either none or one of them
// and the rate jumps; a window of about a second reads steady.
class RateWindow
{
public:
    explicit RateWindow(qint64 llWindowMs = 1000)
        : m_llWindowMs(llWindowMs)
    {
    }

    // Records the byte total at a time and returns bytes per millisecond over
    // the window ending now; -1 while no time has passed since the first sample.
    double add(qint64 llNowMs, qint64 llTotal)
    {
        m_samples.emplace_back(llNowMs, llTotal);
        // Keep the newest sample at or before the window's start, so the
        // window spans its full length once the run is that old.
        while (m_samples.size() > 2 && m_samples[1].first <= llNowMs - m_llWindowMs)
            m_samples.pop_front();
        const qint64 llSpan = llNowMs - m_samples.front().first;
        if (llSpan <= 0)
            return -1.0;
        return double(llTotal - m_samples.front().second) / double(llSpan);
    }

private:
    qint64 m_llWindowMs;
    std::deque<std::pair<qint64, qint64>> m_samples;
};
