/*
 * Runs a thread over a list of stackable devices. addDevice appends to the device and status lists
 * in step, so stack number k reads lstStatus[k]. run gives each device its stack number, copies
 * HW_CODE_STACK_STATUS records into lstStatus until a stop is requested, then sends
 * STACK_NUMBER_NONE to every device. The record mutex guards lstStatus during a polling round and
 * in readRecord. A separate sleep mutex and wait condition let requestStop wake the thread out of
 * its pause.
 */
#include "core/instrument/MultiDevHwCtrlThread.h"

#include <QFuture>
#include <QMutexLocker>
#include <QtConcurrent>

MultiDevHwCtrlThread::MultiDevHwCtrlThread(VexHwCtrl *pHwCtrl, QObject *parent)
    : QThread(parent)
    , pHwCtrl(pHwCtrl)
{
}

void MultiDevHwCtrlThread::addDevice(int iDeviceIndex)
{
    lstDeviceIndex.append(iDeviceIndex);
    lstStatus.append(STACK_STATUS());
}

void MultiDevHwCtrlThread::setPaused(bool fPause)
{
    fPaused.store(fPause);
}

void MultiDevHwCtrlThread::requestStop()
{
    {
        QMutexLocker lock(&mutex);
        fStop.store(true);
    }
    QMutexLocker sleepLock(&sleepMutex);
    // Waking under sleepMutex pairs with waitMs testing fStop under the same mutex, so a stop set
    // just before the thread goes to sleep is not missed.
    sleepCondition.wakeAll();
}

bool MultiDevHwCtrlThread::readRecord(int iStackNumber, STACK_STATUS *pRecord)
{
    if (iStackNumber < 0 || iStackNumber >= lstStatus.size())
        return false;
    for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
        // Each attempt waits up to 100 ms, so a caller blocks for about 300 ms at most while a
        // polling round holds the lock.
        if (mutex.tryLock(100)) {
            *pRecord = lstStatus.at(iStackNumber);
            mutex.unlock();
            return true;
        }
    }
    return false;
}

void MultiDevHwCtrlThread::sendStackNumbers(VexHwCtrl *pHwCtrl, const QList<int> &lstDeviceIndex, bool fLeave)
{
    // The devices take their numbers in parallel; all must have it before polling.
    QList<QFuture<bool>> lstTasks;
    for (int k = 0; k < lstDeviceIndex.size(); ++k) {
        const int iDevice = lstDeviceIndex.at(k);
        const unsigned uValue = fLeave ? unsigned(STACK_NUMBER_NONE) : unsigned(k);
        VexHwCtrl *pHw = pHwCtrl;
        lstTasks.append(QtConcurrent::run([pHw, iDevice, uValue]() {
            return pHw->setDeviceValue(iDevice, HW_CODE_STACK_NUMBER, &uValue);
        }));
    }
    for (QFuture<bool> &task : lstTasks)
        task.waitForFinished();
}

void MultiDevHwCtrlThread::waitMs(int iMs)
{
    QMutexLocker lock(&sleepMutex);
    if (!fStop.load())
        sleepCondition.wait(&sleepMutex, iMs);
}

void MultiDevHwCtrlThread::run()
{
    {
        QMutexLocker lock(&mutex);
        sendStackNumbers(pHwCtrl, lstDeviceIndex, false);
    }
    waitMs(100);

    while (!fStop.load()) {
        mutex.lock();
        if (!fPaused.load()) {
            for (int k = 0; k < lstDeviceIndex.size(); ++k) {
                // Checked before each device, so a stop or pause takes effect after one device
                // read rather than after the whole round.
                if (fStop.load() || fPaused.load())
                    break;
                STACK_STATUS status;
                pHwCtrl->getDeviceRecord(lstDeviceIndex.at(k), HW_CODE_STACK_STATUS, &status);
                lstStatus[k] = status;
            }
        }
        mutex.unlock();
        waitMs(fPaused.load() ? PAUSED_INTERVAL_MS : POLL_INTERVAL_MS);
    }

    {
        QMutexLocker lock(&mutex);
        sendStackNumbers(pHwCtrl, lstDeviceIndex, true);
    }
    // Set only after the leave numbers have been sent, so a true isRunFinished means the devices
    // are out of the stack.
    fFinished.store(true);
}
