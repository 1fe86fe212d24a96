/*
 * Holds the host's callback table and an initialized flag. initialize() and close() only flip that
 * flag, and registerCallbacks() overwrites the whole table at once.
 */
#include "core/platform/VexDisplay.h"

VexDisplay::VexDisplay() = default;

VexDisplay::~VexDisplay() = default;

bool VexDisplay::initialize()
{
    m_fInitialized = true;
    return true;
}

void VexDisplay::close(bool fForce)
{
    // fForce has no effect: closing only clears the flag.
    Q_UNUSED(fForce);
    m_fInitialized = false;
}

void VexDisplay::registerCallbacks(int (*fnCurrentEntryValue)(), bool (*fnQuery2)(), bool (*fnQuery3)(),
    bool (*fnQuery4)(), bool (*fnQuery5)(), WAVE_DATA (*fnWaveData)(), QList<int> (*fnList7)(),
    QList<int> (*fnList8)(), QList<int> (*fnList9)(), QList<int> (*fnList10)(),
    DISPLAY_RECORD (*fnDisplayRecord)(), void (*fnUnused12)(), int (*fnQuery13)(),
    QVariant (*fnHostQuery)(int))
{
    // Positional aggregate initialisation, so the order must match the member order of
    // VEX_DISPLAY_CALLBACKS; a second call replaces every pointer, null ones included.
    m_callbacks = { fnCurrentEntryValue, fnQuery2, fnQuery3, fnQuery4, fnQuery5, fnWaveData, fnList7, fnList8,
        fnList9, fnList10, fnDisplayRecord, fnUnused12, fnQuery13, fnHostQuery };
}
