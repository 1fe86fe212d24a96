#pragma once

#include "core/pipeline/LogStatus.h"

#include <QCoreApplication>
#include <QString>

// What a run's end means to the user, in words, for every front end: the
// disk check's figures and a write error's cause. Which end it was is
// logEndReason's to decide.
class LogRunEnd
{
    Q_DECLARE_TR_FUNCTIONS(LogRunEnd)

public:
    // "needs 200 MB plus a 64 MiB reserve; 48 MiB free on /media/card" (or
    // "needs a 64 MiB reserve; ..." without a size limit) for a
    // refused run, "48 MiB free on /media/card, 64 MiB kept in reserve" for
    // one the check ended.
    static QString diskText(const LOG_STATUS &status, bool fRefused);
    // Why writing failed, from the system's error: "the disk is full",
    // "the device is gone", "permission denied"; empty when unknown. A
    // segment that kept its temporary name says where the log was finalised.
    static QString writeErrorText(const LOG_STATUS &status);
    // "1234 samples were outside their channel's range and were clipped";
    // empty when none were.
    static QString clippedText(qint64 llClipped);
};
