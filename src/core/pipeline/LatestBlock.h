#pragma once

#include "core/logfile/WAVE_DATA.h"

#include <mutex>

// The record of the block fetched last. The reader replaces it after every
// copied block; the writer takes a consistent copy when it opens a segment.
// The stored record always describes exactly one buffer (the bytes the log
// holds), with no pointer into the library's memory.
class LatestBlock
{
public:
    LatestBlock() { reset(); }

    // Back to the controller's initial record: roll mode, empty lists.
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_data = WAVE_DATA();
        m_fValid = false;
    }

    // Stores a copy of a fetched block of which one buffer, llLen bytes long,
    // is what was logged. iChannels >= 0 keeps the per-channel lists of that
    // buffer's instrument alone (iChannels channels from iFirstChannel), as
    // its own log describes them; a negative count keeps them whole.
    void store(const WAVE_DATA &block, qint64 llLen, int iFirstChannel = 0, int iChannels = -1)
    {
        WAVE_DATA copy = block;
        copy.listDataPtr = QList<quint8 *> { nullptr };
        copy.listDataLen = QList<qint64> { llLen };
        if (iChannels >= 0) {
            copy.iChannelsPerDevice = iChannels;
            copy.listChannelCal = block.listChannelCal.mid(iFirstChannel, iChannels);
            copy.listChannelType = block.listChannelType.mid(iFirstChannel, iChannels);
            copy.listChannelAux = block.listChannelAux.mid(iFirstChannel, iChannels);
        }
        std::lock_guard<std::mutex> lock(m_mtx);
        m_data = copy;
        m_fValid = true;
    }

    // False while no block has been stored since the last reset.
    bool load(WAVE_DATA &out) const
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        out = m_data;
        return m_fValid;
    }

private:
    mutable std::mutex m_mtx;
    WAVE_DATA m_data;
    bool m_fValid = false;
};
