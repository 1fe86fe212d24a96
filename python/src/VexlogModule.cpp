// The extension module behind the vexlog package: a recording's metadata and
// its samples as numpy arrays, read by the program's own log reader.
// Python's headers come before Qt's, whose "slots" macro they would trip on.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "LogRecording.h"

#include <QStringList>

#include <memory>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace {

// Raised as vexlog.LogError: a file that cannot be read as a log, in the
// program's words.
struct LogFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// std::string on this side is UTF-8, which is the form pybind11 passes as Python str.
std::string text(const QString &str)
{
    return str.toStdString();
}

QString qtext(const std::string &str)
{
    return QString::fromStdString(str);
}

class PyRecording
{
public:
    // Opening runs without the GIL; a failure throws before any notes are kept, and it surfaces as
    // LogError.
    PyRecording(const std::string &strPath, bool fJoin, bool fAllowGaps)
    {
        QStringList notes;
        withoutGil([&](QString *pError) {
            return m_recording.open(qtext(strPath), fJoin, fAllowGaps, pError, &notes);
        });
        for (const QString &note : notes)
            m_notes.push_back(text(note));
    }

    py::list channels() const
    {
        py::list list;
        for (const LogRecording::CHANNEL &ch : m_recording.channels())
            list.append(py::make_tuple(ch.iNumber, text(ch.strLabel), "V", text(ch.strColor), ch.llSamples));
        return list;
    }

    // Per segment: its files (one per instrument that recorded), its first
    // row and its rows.
    py::list segments() const
    {
        py::list list;
        // A recording with no streams has no segments.
        if (m_recording.streamCount() == 0)
            return list;
        // The first stream's segments define the rows. Another instrument adds its file only when
        // it has a segment at the same position.
        const auto &head = m_recording.segments(0);
        for (size_t s = 0; s < head.size(); ++s) {
            py::list files;
            for (int k = 0; k < m_recording.streamCount(); ++k) {
                const auto &segs = m_recording.segments(k);
                if (s < segs.size())
                    files.append(text(segs[s].strPath));
            }
            // The last segment runs to the table's row count, which is the longest instrument's
            // sample count.
            const qint64 llNext = s + 1 < head.size() ? head[s + 1].llFirst : m_recording.sampleCount();
            list.append(py::make_tuple(py::tuple(files), head[s].llFirst, llNext - head[s].llFirst));
        }
        return list;
    }

    py::object startMicros() const
    {
        qint64 llUs = 0;
        return m_recording.startMicros(&llUs) ? py::object(py::int_(llUs)) : py::object(py::none());
    }

    py::array codes(int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep)
    {
        const LogRecording::CHANNEL &ch = m_recording.channels().at(size_t(iIndex));
        // The dtypes are explicitly little-endian, matching the byte order that mapCodes requires.
        const py::dtype type = ch.codeType == LogRecording::CODE_U8 ? py::dtype("u1")
            : ch.codeType == LogRecording::CODE_U16                 ? py::dtype("<u2")
                                                                    : py::dtype("<i4");
        MAPPED_VIEW view;
        if (m_recording.mapCodes(iIndex, llFirst, llCount, llStep, &view)) {
            // The array looks into the mapped file, which stays mapped while it lives.
            auto *pOwner = new std::shared_ptr<MAPPED_FILE>(view.pOwner);
            py::capsule base(pOwner, [](void *p) { delete static_cast<std::shared_ptr<MAPPED_FILE> *>(p); });
            py::array a(type, { py::ssize_t(llCount) }, { py::ssize_t(view.llStride) }, view.pFirst, base);
            // The file is mapped read-only, so the array must refuse writes.
            py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
            return a;
        }
        // Fallback path: a fresh contiguous array is filled through readCodes, whose element type
        // matches this dtype.
        py::array a(type, std::vector<py::ssize_t> { py::ssize_t(llCount) });
        void *pOut = a.mutable_data();
        withoutGil([&](QString *pError) {
            return m_recording.readCodes(iIndex, llFirst, llCount, llStep, pOut, pError);
        });
        return a;
    }

    // Into out when given: a contiguous float64 array of count values.
    py::array_t<double> volts(
        int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, const py::object &out)
    {
        py::array_t<double> a;
        if (out.is_none()) {
            a = py::array_t<double>(llCount);
        } else {
            // ensure may return a converted copy; a.ptr() != out.ptr() catches that, because
            // writes into a copy would never reach the caller's array.
            a = py::array_t<double>::ensure(out);
            if (!a || a.ptr() != out.ptr() || a.ndim() != 1 || a.shape(0) != llCount
                || !(a.flags() & py::array::c_style) || !a.writeable())
                throw py::value_error(
                    "out must be a writeable contiguous float64 array of the samples asked for");
        }
        double *pOut = a.mutable_data();
        withoutGil([&](QString *pError) {
            return m_recording.readVolts(iIndex, llFirst, llCount, llStep, pOut, pError);
        });
        return a;
    }

    py::array_t<double> times(qint64 llFirst, qint64 llCount, qint64 llStep)
    {
        py::array_t<double> a(llCount);
        double *pOut = a.mutable_data();
        // times cannot fail, so it releases the GIL directly rather than using withoutGil.
        py::gil_scoped_release release;
        m_recording.times(llFirst, llCount, llStep, pOut);
        return a;
    }

    const std::vector<std::string> &notes() const { return m_notes; }
    qint64 sampleRate() const { return m_recording.sampleRate(); }
    qint64 sampleCount() const { return m_recording.sampleCount(); }

private:
    // Reads with other Python threads running; a failure becomes LogError.
    template <class Read> static void withoutGil(Read read)
    {
        QString strError;
        bool fOk = false;
        {
            // Only the read runs without the GIL; the lock is taken back before LogFailure is
            // thrown, since raising it touches Python.
            py::gil_scoped_release release;
            fOk = read(&strError);
        }
        if (!fOk)
            throw LogFailure(text(strError));
    }

    LogRecording m_recording;
    std::vector<std::string> m_notes;
};

} // namespace

PYBIND11_MODULE(_vexlog, m)
{
    m.doc() = "Reads VexLogger log files with the program's own reader.";
    // LogFailure is turned into vexlog.LogError carrying its text.
    py::register_exception<LogFailure>(m, "LogError");
    // codes and times take positional arguments only; volts alone gets names and an optional out.
    py::class_<PyRecording>(m, "_Recording")
        .def(py::init<const std::string &, bool, bool>())
        .def_property_readonly("channels", &PyRecording::channels)
        .def_property_readonly("segments", &PyRecording::segments)
        .def_property_readonly("start_micros", &PyRecording::startMicros)
        .def_property_readonly("sample_rate", &PyRecording::sampleRate)
        .def_property_readonly("n_samples", &PyRecording::sampleCount)
        .def_property_readonly("notes", &PyRecording::notes)
        .def("codes", &PyRecording::codes)
        .def("volts", &PyRecording::volts, py::arg("index"), py::arg("first"), py::arg("count"),
            py::arg("step"), py::arg("out") = py::none())
        .def("times", &PyRecording::times);
}
