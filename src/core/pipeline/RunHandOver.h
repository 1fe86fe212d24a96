#pragma once

#include <atomic>

// Hands a logging thread's last writes to whoever deletes it. QThread's own
// end of run (its finished signal, the deferred deletion) goes through locks
// the thread checker cannot see, so without this every member the thread
// wrote looks raced by its destructor.
class RunHandOver
{
public:
    // Last thing run() does.
    void done() { m_fDone.store(true, std::memory_order_release); }
    // First thing the destructor does.
    void take() const { (void)m_fDone.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_fDone { false };
};
