#pragma once

#include <atomic>

// Progress of one conversion task. The task in the pool thread writes it, the
// progress dialog in the GUI thread reads it every 200 ms; atomics keep that
// exchange free of data races without a lock (relaxed order is enough: each
// field is a value on its own). Initialise as FILE_SAVE_PROGRESS prog{1, 0, 0.0}.
struct FILE_SAVE_PROGRESS
{
    std::atomic<int> iFileCount { 0 }; // files in the job; 0 = no count known
    std::atomic<int> iFileIndex { 0 }; // files completed
    std::atomic<double> dbPercent { 0.0 }; // percent done of the current file
};

// The cancel flag the progress dialog raises and the task polls.
using FILE_CANCEL_FLAG = std::atomic<bool>;
