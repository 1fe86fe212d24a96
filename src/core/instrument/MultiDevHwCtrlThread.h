#pragma once

#include "core/instrument/VexHwCtrl.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Gives every stackable device its stack number, then keeps reading the
// devices' cable status until asked to stop; at the end it takes the devices
// out of the stack again.
class MultiDevHwCtrlThread : public QThread
{
    Q_OBJECT

public:
    MultiDevHwCtrlThread(VexHwCtrl *pHwCtrl, QObject *parent = nullptr);

    // Enumeration position of a device; its stack number is its place in this list.
    void addDevice(int iDeviceIndex);
    int stackCount() const { return lstDeviceIndex.size(); }

    void setPaused(bool fPaused);
    bool isPaused() const { return fPaused.load(); }
    // Sets the stop request under the record lock; the run ends after its final round.
    void requestStop();
    bool isRunFinished() const { return fFinished.load(); }

    // Copies the record of iStackNumber; false when the lock could not be taken
    // in three attempts of 100 ms or the number is unknown.
    bool readRecord(int iStackNumber, STACK_STATUS *pRecord);

    // Gives the devices (enumeration positions) their stack numbers, their
    // place in the list, or takes them out of the stack; returns once all have it.
    static void sendStackNumbers(VexHwCtrl *pHwCtrl, const QList<int> &lstDevices, bool fLeave);

    // Pauses between polling rounds; the stop request cuts them short.
    static constexpr int POLL_INTERVAL_MS = 1600;
    static constexpr int PAUSED_INTERVAL_MS = 3200;

protected:
    void run() override;

private:
    void waitMs(int iMs);

    VexHwCtrl *pHwCtrl;
    QList<int> lstDeviceIndex;
    QList<STACK_STATUS> lstStatus;
    QMutex mutex;
    QMutex sleepMutex;
    QWaitCondition sleepCondition;
    std::atomic<bool> fStop { false };
    std::atomic<bool> fFinished { false };
    std::atomic<bool> fPaused { true };
};
