#include "core/instrument/InstrumentKey.h"

InstrumentKey::InstrumentKey()
    : m_shm(QStringLiteral("Norvane_KR9"))
{
}

bool InstrumentKey::claim()
{
    if (m_shm.create(1, QSharedMemory::ReadOnly))
        return true;
    // A segment left behind by a process that crashed has no one attached:
    // attaching and detaching again removes it, and then the key is free.
    if (m_shm.error() == QSharedMemory::AlreadyExists && m_shm.attach(QSharedMemory::ReadOnly)) {
        m_shm.detach();
        return m_shm.create(1, QSharedMemory::ReadOnly);
    }
    return false;
}

bool InstrumentKey::isFree()
{
    InstrumentKey key;
    return key.claim();
}
