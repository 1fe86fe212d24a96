#pragma once

#include <QSharedMemory>

// The shared-memory key a program holds while it uses the instruments. While
// another process holds it, the instruments are not ours to open.
class InstrumentKey
{
public:
    InstrumentKey();
    InstrumentKey(const InstrumentKey &) = delete;
    InstrumentKey &operator=(const InstrumentKey &) = delete;

    // Takes the key and keeps it until this object goes; false while another
    // process holds it.
    bool claim();
    // Whether the key is free now (taken and given back at once).
    static bool isFree();

private:
    QSharedMemory m_shm;
};
