#include "core/export/Hdf5Export.h"

#include "core/logfile/FrameFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ChannelName.h"
#include "core/params/ValueFormat.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Vectorise.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <hdf5.h>
#include <libdeflate.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Rows per chunk: big enough that compressing and writing a chunk costs
// little beside its data, small enough for constant memory.
constexpr hsize_t CHUNK_ROWS = 1 << 18;
// Chunks waiting for the compressor: the reader runs at most this far ahead.
constexpr size_t QUEUE_CHUNKS = 4;
constexpr int COMPRESS_THREADS = 2;

// Closes an HDF5 handle when it goes out of scope.
class Handle
{
public:
    Handle(hid_t id, herr_t (*fnClose)(hid_t))
        : m_id(id)
        , m_fnClose(fnClose)
    {
    }
    ~Handle()
    {
        if (m_id >= 0)
            m_fnClose(m_id);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle &operator=(Handle &&o) noexcept
    {
        std::swap(m_id, o.m_id);
        std::swap(m_fnClose, o.m_fnClose);
        return *this;
    }
    Handle(Handle &&o) noexcept
        : m_id(o.m_id)
        , m_fnClose(o.m_fnClose)
    {
        o.m_id = -1;
    }
    operator hid_t() const { return m_id; }
    bool ok() const { return m_id >= 0; }
    // Closes now; false when closing failed (the last writes of a file happen here).
    bool close()
    {
        const herr_t r = m_id >= 0 ? m_fnClose(m_id) : 0;
        m_id = -1;
        return r >= 0;
    }

private:
    hid_t m_id;
    herr_t (*m_fnClose)(hid_t);
};

herr_t collectError(unsigned, const H5E_error2_t *pError, void *pData)
{
    if (pError->desc)
        static_cast<QStringList *>(pData)->append(QString::fromUtf8(pError->desc));
    return 0;
}

// The reason of the library's last error on this thread in one line: the
// system's own words when a file operation failed, else the outermost
// description; never the library's printed stack (switched off per thread).
QString lastErrorText()
{
    QStringList slDescs;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, collectError, &slDescs);
    static const QRegularExpression reSystem(QStringLiteral("error message = '([^']*)'"));
    for (const QString &strDesc : slDescs) {
        const QRegularExpressionMatch m = reSystem.match(strDesc);
        if (m.hasMatch())
            return m.captured(1);
    }
    return slDescs.value(0);
}

bool setAttribute(hid_t obj, const char *pName, hid_t type, const void *pValue)
{
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle attr(H5Acreate2(obj, pName, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attr.ok() && H5Awrite(attr, type, pValue) >= 0;
}

bool setDouble(hid_t obj, const char *pName, double v)
{
    return setAttribute(obj, pName, H5T_NATIVE_DOUBLE, &v);
}

bool setInt(hid_t obj, const char *pName, qint64 v)
{
    return setAttribute(obj, pName, H5T_NATIVE_INT64, &v);
}

// Variable-length UTF-8, like the string lists, so that every reader gets text.
bool setString(hid_t obj, const char *pName, const QString &strValue)
{
    const QByteArray ba = strValue.toUtf8();
    const char *pText = ba.constData();
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle attr(H5Acreate2(obj, pName, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attr.ok() && H5Awrite(attr, type, &pText) >= 0;
}

bool setStrings(hid_t obj, const char *pName, const QStringList &values)
{
    std::vector<QByteArray> texts;
    std::vector<const char *> ptrs;
    for (const QString &s : values)
        texts.push_back(s.toUtf8());
    for (const QByteArray &ba : texts)
        ptrs.push_back(ba.constData());
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    const hsize_t n = hsize_t(ptrs.size());
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Handle attr(H5Acreate2(obj, pName, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attr.ok() && (ptrs.empty() || H5Awrite(attr, type, ptrs.data()) >= 0);
}

// Byte k of every one of n cells of w bytes together, as the shuffle filter stores them.
VEX_VECTOR_CLONES void shuffle(const unsigned char *pIn, size_t w, size_t n, unsigned char *pOut)
{
    for (size_t k = 0; k < w; ++k) {
        unsigned char *pPlane = pOut + k * n;
        for (size_t i = 0; i < n; ++i)
            pPlane[i] = pIn[i * w + k];
    }
}

// How a column's values are stored.
enum class CellType
{
    U8, // 8-bit codes
    U16, // 12- and 16-bit roll codes
    I32, // other codes
    F64, // mean codes
};

size_t cellBytes(CellType t)
{
    return t == CellType::U8 ? 1 : t == CellType::U16 ? 2 : t == CellType::I32 ? 4 : 8;
}

// One chunk of one column on its way to the file.
struct CHUNK
{
    size_t iColumn = 0;
    hsize_t iFirstRow = 0;
    hsize_t iRows = 0;
    std::vector<unsigned char> raw; // CHUNK_ROWS cells; the part past iRows is zero
};

// One channel's dataset; only the compressor touches the dataset during a run.
struct COLUMN_OUT
{
    Handle dataset { -1, H5Dclose };
    CellType type = CellType::U16;
    size_t iCellBytes = 2;
    std::unique_ptr<CHUNK> pFill; // the chunk being filled
    hsize_t written = 0; // rows handed to the compressor
    bool fCalSet = false;
    CHANNEL_CAL cal;
};

// Compresses full chunks and writes them on threads of their own, as the
// dataset's shuffle and deflate filters would, so that the samples of the
// next chunks are read meanwhile and chunks compress side by side. Chunks are
// written whole (HDF5 stores an edge chunk whole too), straight to the file
// without its chunk cache.
class ChunkWriter
{
public:
    // iLevel 0: chunks go to the file as they are, from one thread.
    ChunkWriter(std::vector<COLUMN_OUT> &cols, int iLevel)
        : m_cols(cols)
        , m_iLevel(iLevel)
        , m_extents(cols.size(), 0)
    {
        for (int i = 0; i < (iLevel > 0 ? COMPRESS_THREADS : 1); ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    ~ChunkWriter() { finish(); }

    // A chunk to fill, from the buffers already written.
    std::unique_ptr<CHUNK> take(size_t iBytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::unique_ptr<CHUNK> p;
        if (!m_free.empty()) {
            p = std::move(m_free.back());
            m_free.pop_back();
        } else {
            p.reset(new CHUNK);
        }
        lock.unlock();
        p->iRows = 0;
        p->raw.assign(iBytes, 0);
        return p;
    }
    // Hands a chunk over; false once a write has failed.
    bool put(std::unique_ptr<CHUNK> p)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_queue.size() < QUEUE_CHUNKS || m_fFailed; });
        if (m_fFailed)
            return false;
        m_queue.push_back(std::move(p));
        m_cv.notify_all();
        return true;
    }
    // Why the first failed write failed, once finish() returned false.
    QString errorText() const { return m_strError; }
    // Waits until every chunk is written; true when all writes succeeded.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fStop = true;
            m_cv.notify_all();
        }
        for (std::thread &t : m_threads) {
            if (t.joinable())
                t.join();
        }
        return !m_fFailed;
    }

private:
    void loop()
    {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        std::vector<unsigned char> shuffled, packed;
        const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor(
            m_iLevel > 0 ? libdeflate_alloc_compressor(m_iLevel) : nullptr, libdeflate_free_compressor);
        for (;;) {
            std::unique_ptr<CHUNK> p;
            bool fFailed = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return !m_queue.empty() || m_fStop; });
                if (m_queue.empty())
                    return;
                p = std::move(m_queue.front());
                m_queue.pop_front();
                fFailed = m_fFailed;
                m_cv.notify_all();
            }
            const bool fOk = !fFailed && (compressor || m_iLevel == 0)
                && (compressor ? write(*p, compressor.get(), shuffled, packed) : writeStored(*p));
            const QString strError = fOk || fFailed ? QString() : lastErrorText();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!fOk && !m_fFailed)
                m_strError = strError;
            m_fFailed = m_fFailed || !fOk;
            m_free.push_back(std::move(p));
            m_cv.notify_all();
        }
    }

    bool write(const CHUNK &chunk, libdeflate_compressor *pCompressor, std::vector<unsigned char> &shuffled,
        std::vector<unsigned char> &packed)
    {
        COLUMN_OUT &col = m_cols[chunk.iColumn];
        // Shuffle: byte k of every cell together, as the shuffle filter stores them.
        const size_t w = col.iCellBytes, n = chunk.raw.size() / w;
        const unsigned char *pIn = chunk.raw.data();
        if (w > 1) {
            shuffled.resize(chunk.raw.size());
            shuffle(pIn, w, n, shuffled.data());
            pIn = shuffled.data();
        }
        // A zlib stream, as the deflate filter writes and reads it.
        packed.resize(libdeflate_zlib_compress_bound(pCompressor, chunk.raw.size()));
        const size_t uPacked
            = libdeflate_zlib_compress(pCompressor, pIn, chunk.raw.size(), packed.data(), packed.size());
        if (uPacked == 0)
            return false;
        return writeChunk(chunk, packed.data(), uPacked);
    }

    // An uncompressed dataset's chunk is the codes themselves.
    bool writeStored(const CHUNK &chunk) { return writeChunk(chunk, chunk.raw.data(), chunk.raw.size()); }

    bool writeChunk(const CHUNK &chunk, const unsigned char *pData, size_t uBytes)
    {
        // Chunks of a column may arrive out of order: the extent only grows.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        const COLUMN_OUT &col = m_cols[chunk.iColumn];
        hsize_t &extent = m_extents[chunk.iColumn];
        const hsize_t size = std::max(extent, chunk.iFirstRow + chunk.iRows);
        const hsize_t offset = chunk.iFirstRow;
        if (size != extent && H5Dset_extent(col.dataset, &size) < 0)
            return false;
        extent = size;
        return H5Dwrite_chunk(col.dataset, H5P_DEFAULT, 0, &offset, uBytes, pData) >= 0;
    }

    std::vector<COLUMN_OUT> &m_cols;
    const int m_iLevel;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<CHUNK>> m_queue;
    std::vector<std::unique_ptr<CHUNK>> m_free;
    bool m_fStop = false;
    bool m_fFailed = false;
    QString m_strError;
    std::mutex m_writeMutex; // the file: one chunk written at a time
    std::vector<hsize_t> m_extents; // rows of each dataset so far
    std::vector<std::thread> m_threads;
};

// Codes in the column's file type, little-endian.
VEX_VECTOR_CLONES void storeCodes(CellType type, const qint32 *pCodes, qint64 n, unsigned char *pOut)
{
    switch (type) {
    case CellType::U8:
        for (qint64 i = 0; i < n; ++i)
            pOut[i] = quint8(pCodes[i]);
        break;
    case CellType::U16:
        for (qint64 i = 0; i < n; ++i)
            qToLittleEndian<quint16>(quint16(pCodes[i]), pOut + 2 * i);
        break;
    default:
        for (qint64 i = 0; i < n; ++i)
            qToLittleEndian<qint32>(pCodes[i], pOut + 4 * i);
        break;
    }
}

class Hdf5Sink : public ExportRowSink
{
public:
    Hdf5Sink(std::vector<COLUMN_OUT> &cols, ChunkWriter &writer)
        : m_cols(cols)
        , m_writer(writer)
    {
    }

    void setCal(int iColumn, const CHANNEL_CAL &cal) override
    {
        COLUMN_OUT &col = m_cols[size_t(iColumn)];
        if (col.fCalSet && std::memcmp(&col.cal, &cal, sizeof cal) != 0)
            m_fCalChanged = true;
        col.cal = cal;
        col.fCalSet = true;
    }

    bool row(qint64, const qint32 *codes, const double *means, const bool *present) override
    {
        for (size_t c = 0; c < m_cols.size(); ++c) {
            if (!present[c])
                continue;
            COLUMN_OUT &col = m_cols[c];
            if (!col.pFill)
                col.pFill = m_writer.take(CHUNK_ROWS * col.iCellBytes);
            unsigned char *pCell = col.pFill->raw.data() + col.pFill->iRows * col.iCellBytes;
            if (col.type == CellType::F64)
                qToLittleEndian<double>(means[c], pCell);
            else
                storeCodes(col.type, codes + c, 1, pCell);
            if (++col.pFill->iRows == CHUNK_ROWS && !flush(col, c))
                return false;
        }
        return !m_fCalChanged;
    }

    bool rows(qint64, qint64 n, const qint32 *const *columns, size_t nColumns) override
    {
        for (size_t c = 0; c < nColumns; ++c) {
            COLUMN_OUT &col = m_cols[c];
            const qint32 *pCodes = columns[c];
            for (qint64 j = 0; j < n;) {
                if (!col.pFill)
                    col.pFill = m_writer.take(CHUNK_ROWS * col.iCellBytes);
                const qint64 k = std::min<qint64>(n - j, qint64(CHUNK_ROWS - col.pFill->iRows));
                unsigned char *pCell = col.pFill->raw.data() + col.pFill->iRows * col.iCellBytes;
                storeCodes(col.type, pCodes + j, k, pCell);
                j += k;
                col.pFill->iRows += hsize_t(k);
                if (col.pFill->iRows == CHUNK_ROWS && !flush(col, c))
                    return false;
            }
        }
        return !m_fCalChanged;
    }

    // Hands the column's chunk to the writer, also when it is not full.
    bool flush(COLUMN_OUT &col, size_t iColumn)
    {
        if (!col.pFill || col.pFill->iRows == 0)
            return true;
        col.pFill->iColumn = iColumn;
        col.pFill->iFirstRow = col.written;
        col.written += col.pFill->iRows;
        return m_writer.put(std::move(col.pFill));
    }

    bool calChanged() const { return m_fCalChanged; }

private:
    std::vector<COLUMN_OUT> &m_cols;
    ChunkWriter &m_writer;
    bool m_fCalChanged = false;
};

CellType cellType(const WAVE_DATA &w, int iChannel, bool fMeans)
{
    if (fMeans)
        return CellType::F64;
    const ROLL_LAYOUT layout = FrameFormat::rollLayout(w.listChannelType.value(iChannel));
    if (!(w.uFlags & WAVE_FLAG_ROLL) || !layout.isValid())
        return CellType::I32;
    return layout.iBits == 8 ? CellType::U8 : CellType::U16;
}

bool writeChannelAttributes(hid_t dataset, const EXPORT_COLUMN &col, const CHANNEL_CAL &cal)
{
    // volts = ((code - a) * c + b) * e
    const QColor color = ChannelColor(col.iNumber - 1);
    return setDouble(dataset, "scale_factor", cal.c * cal.e)
        && setDouble(dataset, "add_offset", (cal.b - cal.a * cal.c) * cal.e)
        && setString(dataset, "unit", QStringLiteral("V"))
        && setString(dataset, "label", ChannelName(col.iNumber, col.strLabel))
        && setInt(dataset, "channel", col.iNumber) && setString(dataset, "color", color.name());
}

} // namespace

bool parseHdf5Compression(const QString &strText, int *piLevel)
{
    const QString strLower = strText.trimmed().toLower();
    if (strLower == QLatin1String("none")) {
        *piLevel = 0;
        return true;
    }
    if (strLower == QLatin1String("deflate")) {
        *piLevel = HDF5_DEFLATE_DEFAULT;
        return true;
    }
    if (!strLower.startsWith(QLatin1String("deflate:")))
        return false;
    bool fOk = false;
    const int iLevel = strLower.mid(8).toInt(&fOk);
    if (!fOk || iLevel < 1 || iLevel > HDF5_DEFLATE_MAX)
        return false;
    *piLevel = iLevel;
    return true;
}

QString hdf5CompressionName(int iLevel)
{
    return iLevel <= 0 ? QStringLiteral("none") : QStringLiteral("deflate:%1").arg(iLevel);
}

int exportHdf5(TableExport &table, const QString &strPath, const EXPORT_SELECTION &sel,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel, QString *pMessage, int iDeflateLevel)
{
    iDeflateLevel = qBound(0, iDeflateLevel, HDF5_DEFLATE_MAX);
    auto finish = [&](int iResult, const QString &strText) {
        if (pProgress)
            pProgress->iFileIndex.store(1, std::memory_order_relaxed);
        if (pMessage)
            *pMessage = strText.isEmpty() ? VexFileHandler::exportResultText(iResult) : strText;
        return iResult;
    };
    std::vector<EXPORT_COLUMN> cols;
    QString strError;
    if (!table.columns(sel, cols, &strError))
        return finish(VexFileHandler::EXPORT_BAD_SELECTION, strError);
    if (cols.empty())
        return finish(VexFileHandler::EXPORT_NO_CHANNEL, QString());

    // A file whose closing failed (a full disk) stays in the library's tables,
    // and its clean-up at exit would crash on it: no clean-up at exit (every
    // file is closed here anyway). Effective only before the library's first use.
    static const herr_t iNoExitCleanup = H5dont_atexit();
    Q_UNUSED(iNoExitCleanup);
    AtomicFile out(strPath);
    if (!out.open(&strError))
        return finish(VexFileHandler::EXPORT_OPEN_FAILED, VexFileHandler::openFailedText(strError));
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Handle file(
        H5Fcreate(QFile::encodeName(out.tempPath()).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
        H5Fclose);
    if (!file.ok())
        return finish(VexFileHandler::EXPORT_OPEN_FAILED, VexFileHandler::openFailedText(lastErrorText()));

    // File attributes: what turns a row number into a time and where the samples came from.
    qint64 iFirst = 0, iEnd = 0;
    table.range(sel, &iFirst, &iEnd);
    const int iStep = std::max(1, std::max(sel.iEvery, sel.iAverage));
    QStringList slSerials, slSources;
    for (int k = 0; k < table.streamCount(); ++k) {
        LogSampleReader &s = table.stream(k);
        slSerials << s.header().strSerialList;
        for (int i = 0; i < s.segmentCount(); ++i)
            slSources << QFileInfo(s.segmentPath(i)).fileName();
    }
    qint64 llStartUs = 0;
    const bool fStart = table.startMicros(&llStartUs);
    bool fOk = setDouble(file, "sample_rate", double(table.sampleRate()))
        && setInt(file, "first_sample", iFirst) && setInt(file, "sample_step", iStep)
        && setInt(file, "average", std::max(1, sel.iAverage)) && setStrings(file, "serials", slSerials)
        && setStrings(file, "source_logs", slSources);
    if (fOk && fStart) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(llStartUs / 1000, Qt::UTC);
        fOk = setString(file, "start_time", t.toString(Qt::ISODateWithMs))
            && setInt(file, "start_time_us", llStartUs);
    }

    std::vector<COLUMN_OUT> columns(cols.size());
    for (size_t c = 0; fOk && c < cols.size(); ++c) {
        COLUMN_OUT &col = columns[c];
        const LogSampleReader &s = table.stream(cols[c].iStream);
        col.cal = s.cal(cols[c].iChannel);
        col.fCalSet = true;
        col.type = cellType(s.descriptor(), cols[c].iChannel, sel.iAverage > 1);
        col.iCellBytes = cellBytes(col.type);
        const hid_t fileType = col.type == CellType::U8 ? H5T_STD_U8LE
            : col.type == CellType::U16                 ? H5T_STD_U16LE
            : col.type == CellType::I32                 ? H5T_STD_I32LE
                                                        : H5T_IEEE_F64LE;
        const hsize_t zero = 0, unlimited = H5S_UNLIMITED, chunk = CHUNK_ROWS;
        Handle space(H5Screate_simple(1, &zero, &unlimited), H5Sclose);
        Handle props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        fOk = H5Pset_chunk(props, 1, &chunk) >= 0
            && (iDeflateLevel == 0
                || (H5Pset_shuffle(props) >= 0 && H5Pset_deflate(props, unsigned(iDeflateLevel)) >= 0));
        col.dataset
            = Handle(H5Dcreate2(file, QStringLiteral("CH%1").arg(cols[c].iNumber).toLatin1().constData(),
                         fileType, space, H5P_DEFAULT, props, H5P_DEFAULT),
                H5Dclose);
        fOk = fOk && col.dataset.ok();
    }
    if (!fOk)
        return finish(VexFileHandler::EXPORT_WRITE_FAILED, VexFileHandler::writeFailedText(lastErrorText()));

    ChunkWriter writer(columns, iDeflateLevel);
    Hdf5Sink sink(columns, writer);
    int iResult = table.run(cols, sel, sink, pProgress, pCancel);
    for (size_t c = 0; c < columns.size(); ++c)
        fOk = sink.flush(columns[c], c) && fOk;
    fOk = writer.finish() && fOk;
    if (sink.calChanged())
        return finish(VexFileHandler::EXPORT_BAD_SELECTION,
            VexFileHandler::tr("the channels' conversion to volts changes between the segments"));
    if (!fOk)
        return finish(
            VexFileHandler::EXPORT_WRITE_FAILED, VexFileHandler::writeFailedText(writer.errorText()));
    if (iResult != VexFileHandler::EXPORT_OK)
        return finish(iResult, QString());
    if (pCancel && pCancel->load(std::memory_order_relaxed))
        return finish(VexFileHandler::EXPORT_CANCELLED, QString());
    for (size_t c = 0; fOk && c < columns.size(); ++c) {
        if (columns[c].fCalSet)
            fOk = writeChannelAttributes(columns[c].dataset, cols[c], columns[c].cal);
        fOk = columns[c].dataset.close() && fOk;
    }
    fOk = file.close() && fOk;
    if (!fOk)
        return finish(VexFileHandler::EXPORT_WRITE_FAILED, VexFileHandler::writeFailedText(lastErrorText()));
    if (!out.commit(&strError))
        return finish(VexFileHandler::EXPORT_WRITE_FAILED, VexFileHandler::writeFailedText(strError));
    return finish(VexFileHandler::EXPORT_OK,
        table.rowCount(sel) == 0 ? VexFileHandler::tr("the chosen time range holds no sample") : QString());
}
