#include "core/export/Hdf5Export.h"

#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <hdf5.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr hsize_t CHUNK_ROWS = 1 << 16;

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

bool setString(hid_t obj, const char *pName, const QString &strValue)
{
    const QByteArray ba = strValue.toUtf8();
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, size_t(std::max(1, ba.size())));
    H5Tset_cset(type, H5T_CSET_UTF8);
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle attr(H5Acreate2(obj, pName, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    QByteArray padded = ba;
    padded.resize(std::max(1, ba.size()));
    return attr.ok() && H5Awrite(attr, type, padded.constData()) >= 0;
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

// One channel's dataset, appended to in pieces.
struct COLUMN_OUT
{
    Handle dataset { -1, H5Dclose };
    hid_t memType = H5T_NATIVE_UINT16;
    std::vector<quint16> u16;
    std::vector<qint32> i32;
    std::vector<double> f64;
    hsize_t written = 0;
    bool fCalSet = false;
    CHANNEL_CAL cal;

    size_t pending() const { return u16.size() + i32.size() + f64.size(); }
};

class Hdf5Sink : public ExportRowSink
{
public:
    Hdf5Sink(std::vector<COLUMN_OUT> &cols)
        : m_cols(cols)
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
            if (means)
                col.f64.push_back(means[c]);
            else if (col.memType == H5T_NATIVE_UINT16)
                col.u16.push_back(quint16(codes[c]));
            else
                col.i32.push_back(codes[c]);
            if (col.pending() >= CHUNK_ROWS && !flush(col))
                return false;
        }
        return !m_fCalChanged;
    }

    static bool flush(COLUMN_OUT &col)
    {
        const hsize_t n = hsize_t(col.pending());
        if (n == 0)
            return true;
        const hsize_t size = col.written + n;
        if (H5Dset_extent(col.dataset, &size) < 0)
            return false;
        Handle file(H5Dget_space(col.dataset), H5Sclose);
        Handle mem(H5Screate_simple(1, &n, nullptr), H5Sclose);
        const hsize_t start = col.written;
        if (H5Sselect_hyperslab(file, H5S_SELECT_SET, &start, nullptr, &n, nullptr) < 0)
            return false;
        const void *pData = !col.f64.empty() ? static_cast<const void *>(col.f64.data())
            : !col.u16.empty()               ? static_cast<const void *>(col.u16.data())
                                             : static_cast<const void *>(col.i32.data());
        if (H5Dwrite(col.dataset, col.memType, mem, file, H5P_DEFAULT, pData) < 0)
            return false;
        col.written = size;
        col.u16.clear();
        col.i32.clear();
        col.f64.clear();
        return true;
    }

    bool calChanged() const { return m_fCalChanged; }

private:
    std::vector<COLUMN_OUT> &m_cols;
    bool m_fCalChanged = false;
};

bool isRollCode(const WAVE_DATA &w, int iChannel)
{
    const qint32 t = w.listChannelType.value(iChannel);
    return (w.uFlags & WAVE_FLAG_ROLL) && ((t >= 50 && t <= 79) || (t >= 86 && t <= 93));
}

bool writeChannelAttributes(hid_t dataset, const EXPORT_COLUMN &col, const CHANNEL_CAL &cal)
{
    // volts = ((code - a) * c + b) * e
    const QColor color = ChannelColor(col.iNumber - 1);
    return setDouble(dataset, "scale_factor", cal.c * cal.e)
        && setDouble(dataset, "add_offset", (cal.b - cal.a * cal.c) * cal.e)
        && setString(dataset, "unit", QStringLiteral("V"))
        && setString(
            dataset, "label", col.strLabel.isEmpty() ? QStringLiteral("CH%1").arg(col.iNumber) : col.strLabel)
        && setInt(dataset, "channel", col.iNumber) && setString(dataset, "color", color.name());
}

} // namespace

int exportHdf5(TableExport &table, const QString &strPath, const EXPORT_SELECTION &sel,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel, QString *pMessage)
{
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

    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Handle file(
        H5Fcreate(QFile::encodeName(strPath).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file.ok())
        return finish(VexFileHandler::EXPORT_OPEN_FAILED, QString());
    if (cols.empty())
        return finish(VexFileHandler::EXPORT_NO_CHANNEL, QString());

    // File attributes: what turns a row number into a time and where the samples came from.
    qint64 iFirst = 0, iEnd = 0;
    table.range(sel, &iFirst, &iEnd);
    const int iStep = std::max(1, std::max(sel.iEvery, sel.iAverage));
    QStringList slSerials, slSources;
    for (int k = 0; k < table.streamCount(); ++k) {
        LogStream &s = table.stream(k);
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

    std::vector<COLUMN_OUT> out(cols.size());
    for (size_t c = 0; fOk && c < cols.size(); ++c) {
        COLUMN_OUT &col = out[c];
        const LogStream &s = table.stream(cols[c].iStream);
        col.cal = s.cal(cols[c].iChannel);
        col.fCalSet = true;
        col.memType = sel.iAverage > 1                     ? H5T_NATIVE_DOUBLE
            : isRollCode(s.descriptor(), cols[c].iChannel) ? H5T_NATIVE_UINT16
                                                           : H5T_NATIVE_INT32;
        const hid_t fileType = sel.iAverage > 1 ? H5T_IEEE_F64LE
            : col.memType == H5T_NATIVE_UINT16  ? H5T_STD_U16LE
                                                : H5T_STD_I32LE;
        const hsize_t zero = 0, unlimited = H5S_UNLIMITED, chunk = CHUNK_ROWS;
        Handle space(H5Screate_simple(1, &zero, &unlimited), H5Sclose);
        Handle props(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        fOk = H5Pset_chunk(props, 1, &chunk) >= 0 && H5Pset_shuffle(props) >= 0
            && H5Pset_deflate(props, 1) >= 0;
        col.dataset
            = Handle(H5Dcreate2(file, QStringLiteral("CH%1").arg(cols[c].iNumber).toLatin1().constData(),
                         fileType, space, H5P_DEFAULT, props, H5P_DEFAULT),
                H5Dclose);
        fOk = fOk && col.dataset.ok();
    }
    if (!fOk)
        return finish(VexFileHandler::EXPORT_WRITE_FAILED, QString());

    Hdf5Sink sink(out);
    const int iResult = table.run(cols, sel, sink, pProgress, pCancel);
    if (sink.calChanged())
        return finish(VexFileHandler::EXPORT_BAD_SELECTION,
            VexFileHandler::tr("the channels' conversion to volts changes between the segments"));
    if (iResult != VexFileHandler::EXPORT_OK)
        return finish(iResult, QString());
    for (size_t c = 0; fOk && c < out.size(); ++c) {
        fOk = Hdf5Sink::flush(out[c]);
        if (fOk && out[c].fCalSet)
            fOk = writeChannelAttributes(out[c].dataset, cols[c], out[c].cal);
        fOk = out[c].dataset.close() && fOk;
    }
    fOk = file.close() && fOk;
    if (!fOk)
        return finish(VexFileHandler::EXPORT_WRITE_FAILED, QString());
    return finish(VexFileHandler::EXPORT_OK,
        table.rowCount(sel) == 0 ? VexFileHandler::tr("the chosen time range holds no sample") : QString());
}
