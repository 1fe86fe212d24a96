/*
 * Default block path of a row sink: it turns column-major codes into one row() call per sample,
 * with every cell present and no means, and stops at the first refused row.
 */
#include "core/export/ExportRowSink.h"

#include <algorithm>
#include <memory>
#include <vector>

bool ExportRowSink::rows(qint64 iFirst, qint64 n, const qint32 *const *columns, size_t nColumns)
{
    std::vector<qint32> codes(nColumns, 0);
    const std::unique_ptr<bool[]> present(new bool[nColumns]);
    std::fill(present.get(), present.get() + nColumns, true);
    for (qint64 j = 0; j < n; ++j) {
        for (size_t c = 0; c < nColumns; ++c)
            codes[c] = columns[c][j];
        if (!row(iFirst + j, codes.data(), nullptr, present.get()))
            return false;
    }
    return true;
}
