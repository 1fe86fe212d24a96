/*
 * Plans and runs conversions of .LOG recordings into one export format. addInputs turns the inputs
 * into outputs, each a list of per-instrument file streams with an output path. check vets the
 * plan, probe loads each file's header, and run writes one output by index. Without joining or
 * stacking each input is its own output; joining gathers a run's segments, stacking its
 * instruments, and inputs that resolve to the same files give one output. run hands the stored
 * options to the format's writer and, for formats taking selections, writes the run's events.
 */
#include "core/export/ConversionJob.h"

#include "core/export/EventsExport.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/DiskIo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// Platform separators, for paths shown in messages.
QString native(const QString &strPath)
{
    return QDir::toNativeSeparators(strPath);
}

// The output's default name: a whole run drops the segment number, a whole
// stack the instrument.
QString runBase(const QString &strFirst, bool fJoin, bool fStack)
{
    // A name LogRun cannot parse is returned unchanged as the base.
    LogRun::Name name;
    const QFileInfo fi(strFirst);
    if (!LogRun::parseName(fi.fileName(), name))
        return strFirst;
    // prefix_time, plus _devN only for a device above 0 when neither stacking nor joining, plus
    // _segment unless joining. Device 2, segment 3 gives prefix_time_dev2_3.LOG with neither
    // option and prefix_time.LOG with join.
    QString strName = name.strPrefix + QLatin1Char('_') + name.strTime;
    if (name.iDevice > 0 && !fStack && !fJoin)
        strName += QStringLiteral("_dev%1").arg(name.iDevice);
    if (!fJoin)
        strName += QStringLiteral("_%1").arg(name.iSegment);
    // Stays in the input's folder with .LOG; outputName swaps the suffix later.
    return fi.dir().filePath(strName + QStringLiteral(".LOG"));
}

} // namespace

// First file of the first non-empty stream; empty when every stream is empty.
QString CONVERSION_OUTPUT::firstFile() const
{
    for (const QStringList &files : streams) {
        if (!files.isEmpty())
            return files.first();
    }
    return QString();
}

// Every stream's files, flattened in stream order.
QStringList CONVERSION_OUTPUT::files() const
{
    QStringList sl;
    for (const QStringList &files : streams)
        sl << files;
    return sl;
}

ConversionJob::ConversionJob(const EXPORT_FORMAT &format, const EXPORT_OPTIONS &options)
    : m_format(format)
    , m_options(options)
{
}

// Base with the format's extension: empty strOutput keeps it beside the base, fFolder puts that
// file name into strOutput as a folder, otherwise strOutput is the file itself. E.g. /d/a.LOG with
// extension csv and folder /o gives /o/a.csv.
QString ConversionJob::outputName(const QString &strBase, const QString &strOutput, bool fFolder) const
{
    const QString strBeside = PathChangeSuffix(strBase, m_format.extension());
    if (strOutput.isEmpty())
        return strBeside;
    if (fFolder)
        return QDir(strOutput).filePath(QFileInfo(strBeside).fileName());
    return strOutput;
}

bool ConversionJob::addInputs(const QStringList &slInputs, bool fJoin, bool fStack, bool fAllowGaps,
    const QString &strOutput, QString *pError, QStringList *pNotes)
{
    // Outputs are gathered locally and reach m_outputs only after every input has passed, so a
    // refusal leaves the job unchanged.
    QList<CONVERSION_OUTPUT> outputs;
    QStringList slBases;
    // File lists already taken, so two inputs from one run give one output.
    QSet<QString> done;
    for (const QString &strInput : slInputs) {
        CONVERSION_OUTPUT out;
        // Plain conversion: each input alone in one stream, its own path as base, with no
        // duplicate check.
        if (!fJoin && !fStack) {
            out.streams << QStringList(strInput);
            outputs << out;
            slBases << strInput;
            continue;
        }
        LogRun run = LogRun::find(strInput);
        // Gaps matter only when joining: refused without fAllowGaps, refused if the format cannot
        // show a time jump, otherwise noted, with the missing samples recorded before the run is
        // cut to the segments present.
        if (fJoin && !run.missingSegments().isEmpty()) {
            auto refuse = [&](const QString &strWhy) {
                if (pError)
                    *pError = tr("%1: %2").arg(native(strInput), strWhy);
                return false;
            };
            if (!fAllowGaps)
                return refuse(
                    tr("%1 (--allow-gaps joins the rest, the time jumping over it)").arg(run.missingText()));
            if (!m_format.takes(EXPORT_FORMAT::OPT_GAPS))
                return refuse(
                    tr("%1; the rows of %2 output are evenly spaced in time and cannot show the gap: "
                       "export it as txt or csv")
                        .arg(run.missingText(), m_format.name()));
            if (pNotes)
                *pNotes << tr("%1: %2: the time jumps over it").arg(native(strInput), run.missingText());
            out.missingBefore = run.missingSamplesBefore();
            run = run.withoutMissing();
        }
        // Joining a stacked run's member joins its instruments too: one
        // table of the whole recording.
        const bool fStacked = run.isStacked();
        // Defaults for the error message; stackStreams may set them to the device and segment that
        // lack a file.
        int iDevice = run.device(), iSegment = run.segmentIndex();
        bool fComplete = true;
        if (fStacked) {
            // -1 asks for all segments when joining, otherwise only this input's segment.
            fComplete
                = TableExport::stackStreams(run, fJoin ? -1 : iSegment, out.streams, &iDevice, &iSegment);
        } else {
            // Unstacked: the instrument's whole stream when joining, else just the input. An empty
            // name marks a missing segment file, and its index becomes the reported segment: a_1,
            // empty, a_3 reports segment 1.
            out.streams << (fJoin ? run.stream(iDevice) : QStringList(strInput));
            const int iMissing = out.streams.first().indexOf(QString());
            fComplete = iMissing < 0;
            iSegment = iMissing;
        }
        if (!fComplete) {
            if (pError)
                *pError = tr("%1: the run has no file of instrument %2 for segment %3")
                              .arg(native(strInput))
                              .arg(iDevice)
                              .arg(iSegment);
            return false;
        }
        // The joined file list identifies an output, with '|' between names.
        const QString strKey = out.files().join(QLatin1Char('|'));
        if (done.contains(strKey))
            continue;
        done.insert(strKey);
        outputs << out;
        slBases << runBase(out.firstFile(), fJoin, fStack);
    }
    // More than one output, or a strOutput that is an existing folder, makes strOutput a folder; a
    // single output with any other strOutput is written to that exact path.
    const bool fFolder = outputs.size() > 1 || QFileInfo(strOutput).isDir();
    // slBases and outputs were appended together, so index i matches in both.
    for (int i = 0; i < outputs.size(); ++i) {
        outputs[i].strOutput = outputName(slBases.at(i), strOutput, fFolder);
        m_outputs << outputs.at(i);
    }
    return true;
}

bool ConversionJob::check(QString *pError) const
{
    auto refuse = [&](const QString &strWhy) {
        if (pError)
            *pError = strWhy;
        return false;
    };
    // A format without a writer function cannot run at all.
    if (!m_format.fnWrite)
        return refuse(tr("%1 files cannot be written").arg(m_format.extension()));
    if (!m_format.takes(EXPORT_FORMAT::OPT_SELECTION) && m_options.selects())
        return refuse(tr("a %1 file takes each log whole: no time range, channel choice or sample step")
                          .arg(m_format.extension()));
    QHash<QString, QString> owners; // output path -> first input that writes it
    for (const CONVERSION_OUTPUT &out : m_outputs) {
        const QString strName = native(out.strOutput);
        // Compared by absolute path, so relative and absolute spellings of one target collide; the
        // message names the first input that claimed it.
        const QString strKey = QFileInfo(out.strOutput).absoluteFilePath();
        if (owners.contains(strKey))
            return refuse(tr("%1 and %2 would both be written to %3")
                              .arg(native(owners.value(strKey)), native(out.firstFile()), strName));
        owners.insert(strKey, out.firstFile());
        // By identity: a hard or symbolic link is the input under another name.
        for (const QString &strFile : out.files()) {
            if (DiskIo::isSameFile(out.strOutput, strFile))
                return refuse(tr("%1: the output would replace the input itself").arg(native(strFile)));
        }
        QString strWhy;
        // AtomicFile decides whether the target can be written, and its reason is prefixed with
        // the output name.
        if (!AtomicFile::checkTarget(out.strOutput, &strWhy))
            return refuse(tr("%1: %2").arg(strName, strWhy));
    }
    return true;
}

bool ConversionJob::probe(
    const CONVERSION_OUTPUT &output, QList<CONVERSION_NOTE> &notes, QString *pError, const QString &strKnown)
{
    // Every file of the output is probed except the one equal to strKnown.
    for (const QString &strFile : output.files()) {
        if (strFile == strKnown)
            continue;
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave;
        LOG_SALVAGE salvage;
        // A new handler for each file; any result other than LOG_LOAD_OK stops the probe with that
        // file's load message.
        const int iLoad = VexFileHandler().probeLogFile(strFile, header, config, wave, &salvage);
        if (iLoad != LOG_LOAD_OK) {
            if (pError)
                *pError = tr("%1: %2").arg(native(strFile), VexFileHandler::loadResultText(iLoad));
            return false;
        }
        // Unfinished or cut files still pass but add a note; the note's last field records whether
        // data was cut.
        if (salvage.fUnfinished || salvage.isCut())
            notes << CONVERSION_NOTE { strFile, VexFileHandler::salvageText(salvage, wave), salvage.isCut() };
    }
    return true;
}

// i must be a valid index into m_outputs as filled by addInputs.
EXPORT_OUTCOME ConversionJob::run(int i, FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel) const
{
    EXPORT_REQUEST request;
    request.streams = m_outputs.at(i).streams;
    request.strOutput = m_outputs.at(i).strOutput;
    request.missingBefore = m_outputs.at(i).missingBefore;
    request.options = m_options;
    request.pProgress = pProgress;
    request.pCancel = pCancel;
    // Progress and cancel pointers go straight to the writer.
    EXPORT_OUTCOME outcome = m_format.fnWrite(request);
    // The run's events go with a table of its samples.
    QString strWhy;
    // Events are written only after a successful table write and only for formats taking
    // selections. A failed events write leaves iResult alone but appends its reason, after '; '
    // when there is already a message.
    if (outcome.iResult == VexFileHandler::EXPORT_OK && m_format.takes(EXPORT_FORMAT::OPT_SELECTION)
        && !EventsExport::write(request, &strWhy))
        outcome.strMessage += (outcome.strMessage.isEmpty() ? QString() : QStringLiteral("; ")) + strWhy;
    return outcome;
}
