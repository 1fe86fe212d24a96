#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent>

#include <functional>
#include <memory>

// A job of the core (a record with run() and an atomic cancel flag) run on
// the thread pool for a window. The job is shared with the worker, so that
// a window closed or a job cancelled mid-run leaves it nothing dangling; the
// result of a cancelled job is dropped, that of a finished one handed to the
// window on its own thread.
template <class JOB> class WorkerJob
{
public:
    explicit WorkerJob(QObject *pOwner)
        : pOwner(pOwner)
    {
    }
    ~WorkerJob() { cancel(); }
    WorkerJob(const WorkerJob &) = delete;
    WorkerJob &operator=(const WorkerJob &) = delete;

    void start(const std::shared_ptr<JOB> &pNew, const std::function<void(JOB &)> &fnDone)
    {
        cancel();
        pJob = pNew;
        pWatcher = new QFutureWatcher<void>(pOwner);
        QObject::connect(pWatcher, &QFutureWatcher<void>::finished, pOwner, [this, fnDone] {
            const std::shared_ptr<JOB> pDone = pJob;
            release();
            if (pDone)
                fnDone(*pDone);
        });
        const std::shared_ptr<JOB> pRun = pNew;
        pWatcher->setFuture(QtConcurrent::run([pRun] { pRun->run(); }));
    }
    void cancel()
    {
        if (pJob)
            pJob->cancel.store(true);
        release();
    }
    bool isRunning() const { return pJob != nullptr; }
    const JOB *job() const { return pJob.get(); }

private:
    void release()
    {
        if (pWatcher) {
            pWatcher->disconnect(pOwner);
            pWatcher->deleteLater();
            pWatcher = nullptr;
        }
        pJob.reset();
    }

    QObject *pOwner;
    std::shared_ptr<JOB> pJob;
    QFutureWatcher<void> *pWatcher = nullptr;
};
