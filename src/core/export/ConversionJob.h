#pragma once

#include "core/export/ExportFormat.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

// One output of a conversion: the instruments' streams of log files that go
// into it and where it goes.
struct CONVERSION_OUTPUT
{
    QList<QStringList> streams;
    QString strOutput;
    QList<qint64> missingBefore; // per segment: samples of missing segments before it (a run with gaps)

    CONVERSION_OUTPUT() = default;
    CONVERSION_OUTPUT(const QList<QStringList> &streams, const QString &strOutput)
        : streams(streams)
        , strOutput(strOutput)
    {
    }

    // The first file of the first instrument that recorded.
    QString firstFile() const;
    QStringList files() const;
};

// What reading an input's header found besides its samples: an unfinished
// segment (a note) or a log cut short (a warning).
struct CONVERSION_NOTE
{
    QString strPath;
    QString strText;
    bool fCut = false;
};

// A conversion of log files into one export format, shared by the Files tab,
// vexlog-convert and the benchmark: which files go into which output, the
// checks made before anything is written, and the writing itself.
class ConversionJob
{
    Q_DECLARE_TR_FUNCTIONS(ConversionJob)

public:
    ConversionJob(const EXPORT_FORMAT &format, const EXPORT_OPTIONS &options);

    const EXPORT_FORMAT &format() const { return m_format; }
    const EXPORT_OPTIONS &options() const { return m_options; }

    // Outputs for inputs given on a command line: one per input, or per run
    // (fJoin) and/or stack (fStack), each named after its input with the
    // format's extension, beside it or in the folder strOutput; a single
    // output goes to strOutput itself unless that is a folder. Only segments
    // of one run are joined: a missing one is an error that names it, unless
    // fAllowGaps, which joins the rest (for a format that can show the gap)
    // and adds a note to *pNotes. False with a reason when a run lacks a file.
    bool addInputs(const QStringList &slInputs, bool fJoin, bool fStack, bool fAllowGaps,
        const QString &strOutput, QString *pError, QStringList *pNotes = nullptr);
    void addOutput(const CONVERSION_OUTPUT &output) { m_outputs << output; }
    const QList<CONVERSION_OUTPUT> &outputs() const { return m_outputs; }

    // Everything that can be refused before a byte is written: options the
    // format does not take, two outputs of one name, an output that is one of
    // the inputs (by identity: links count), an output that is not a regular file.
    bool check(QString *pError) const;

    // Reads the header of every input of an output (but strKnown, read
    // already): false with a reason when one does not read; notes for
    // unfinished and cut logs.
    static bool probe(const CONVERSION_OUTPUT &output, QList<CONVERSION_NOTE> &notes, QString *pError,
        const QString &strKnown = QString());

    // Writes output i; a failure or cancel leaves the output's path as it was.
    EXPORT_OUTCOME run(int i, FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel) const;

private:
    QString outputName(const QString &strBase, const QString &strOutput, bool fFolder) const;

    const EXPORT_FORMAT &m_format;
    EXPORT_OPTIONS m_options;
    QList<CONVERSION_OUTPUT> m_outputs;
};
