// vexlog-bench view: builds the viewer's summary of a log headlessly, then
// reads the same file sequentially in 4 MiB pieces as the baseline, in the
// same cache state, then renders random views as a viewer window would.
// With --cached the overview comes from the summaries stored while the log
// was recorded instead.
#include "core/platform/FileIdentity.h"
#include "core/summary/SummaryCache.h"
#include "core/viewer/LogTimeline.h"
#include "core/viewer/WaveRenderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

// --help or -h among the arguments (main.cpp).
bool wantsHelp(const QStringList &args);

namespace {

constexpr qint64 BASELINE_PIECE = 4 << 20;

// With a reason: the reason and the usage on stderr, exit code 2; without
// (--help): the usage on stdout, exit code 0.
int usage(const char *pszWhy)
{
    if (pszWhy)
        std::fprintf(stderr, "vexlog-bench view: %s\n", pszWhy);
    std::fprintf(pszWhy ? stderr : stdout,
        "usage: vexlog-bench view --log FILE [--cached] [--cache warm|cold] [--views N] [--seed N]\n"
        "  --cached: the overview from the summaries stored while recording (time_to_overview_ms);\n"
        "            without it, from a scan of the file, then stored\n"
        "  warm (default): the files are read once beforehand, both timed reads find them in memory\n"
        "  cold: the files' cached pages are dropped before each timed read\n");
    return pszWhy ? 2 : 0;
}

double cpuSeconds()
{
#if defined(__unix__)
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#else
    return 0.0;
#endif
}

double peakRssMB()
{
#if defined(__unix__)
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
#else
    return 0.0;
#endif
}

// Brings the files into the page cache (warm) or drops them from it (cold).
void setCacheState(const QStringList &slFiles, bool fWarm)
{
    std::vector<char> buf(static_cast<size_t>(BASELINE_PIECE));
    for (const QString &strPath : slFiles) {
        QFile f(strPath);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (fWarm) {
            while (f.read(buf.data(), BASELINE_PIECE) > 0) { }
        } else {
#if defined(__unix__)
            ::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED);
#endif
        }
    }
}

qint64 readSequentially(const QStringList &slFiles)
{
    std::vector<char> buf(static_cast<size_t>(BASELINE_PIECE));
    qint64 n = 0;
    for (const QString &strPath : slFiles) {
        QFile f(strPath);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (qint64 r; (r = f.read(buf.data(), BASELINE_PIECE)) > 0;)
            n += r;
    }
    return n;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::min(double(v.size() - 1), std::ceil(p * double(v.size())) - 1.0));
    return v[i];
}

} // namespace

// Milliseconds from opening the log to its first whole view drawn, with the
// summaries stored in the cache; -1 when a segment has none.
double cachedOverviewMs(const QString &strLog, int *piFromCache, int *piSegments, double *pdbCpuMs)
{
    const double dbCpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    LogTimeline tl;
    if (tl.open(LogTimeline::runSegments(strLog), nullptr) != LOG_LOAD_OK)
        return -1.0;
    const std::shared_ptr<SUMMARY_JOB> pJob = tl.summaryJob();
    pJob->run();
    if (!pJob->fOk)
        return -1.0;
    tl.installSummaries(*pJob);
    *piFromCache = pJob->iFromCache;
    *piSegments = tl.segmentCount();
    QImage img(1920, 1080, QImage::Format_RGB32);
    WaveRenderer renderer;
    renderer.fitPanes(tl);
    VIEW_STATE view;
    view.dbPerPixel = double(tl.length()) / double(WaveRenderer::plotArea(img.rect()).width());
    QPainter painter(&img);
    renderer.render(painter, img.rect(), tl, view);
    painter.end();
    *pdbCpuMs = (cpuSeconds() - dbCpu) * 1000.0;
    return double(timer.nsecsElapsed()) / 1e6;
}

int benchView(const QStringList &argsIn)
{
    if (wantsHelp(argsIn))
        return usage(nullptr);
    QStringList args = argsIn;
    const bool fCached = args.removeAll(QStringLiteral("--cached")) > 0;
    QString strLog, strCache = QStringLiteral("warm");
    int iViews = 200;
    quint32 uSeed = 1;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &strKey = args[i], &strValue = args[i + 1];
        if (strKey == QLatin1String("--log"))
            strLog = strValue;
        else if (strKey == QLatin1String("--cache"))
            strCache = strValue;
        else if (strKey == QLatin1String("--views"))
            iViews = strValue.toInt();
        else if (strKey == QLatin1String("--seed"))
            uSeed = strValue.toUInt();
        else
            return usage("unknown option");
    }
    if (args.size() % 2 != 0 || strLog.isEmpty())
        return usage("--log is needed");
    if (strCache != QLatin1String("warm") && strCache != QLatin1String("cold"))
        return usage("--cache must be warm or cold");
    const bool fWarm = strCache == QLatin1String("warm");

    QElapsedTimer openTimer;
    openTimer.start();
    LogTimeline tl;
    QString strWhy;
    const int iOpen = tl.open(LogTimeline::runSegments(strLog), &strWhy);
    const double dbOpenMs = double(openTimer.nsecsElapsed()) / 1e6;
    if (iOpen != LOG_LOAD_OK) {
        std::fprintf(stderr, "vexlog-bench view: %s\n", qPrintable(strWhy));
        return 1;
    }
    QStringList slFiles;
    qint64 llBytes = 0;
    for (int s = 0; s < tl.segmentCount(); ++s) {
        slFiles << tl.segment(s).strPath;
        llBytes += QFile(tl.segment(s).strPath).size();
    }
    const double dbMB = double(llBytes) / 1e6;

    // The overview from the stored summaries, before anything else reads the files.
    int iFromCache = 0, iSegments = 0;
    double dbCachedMs = -1.0, dbCachedCpuMs = 0.0;
    if (fCached) {
        setCacheState(slFiles, fWarm);
        dbCachedMs = cachedOverviewMs(strLog, &iFromCache, &iSegments, &dbCachedCpuMs);
    }

    // The scan alone, as for a log without stored summaries.
    setCacheState(slFiles, fWarm);
    QElapsedTimer timer;
    double dbCpu = cpuSeconds();
    timer.start();
    const std::shared_ptr<SUMMARY_JOB> pJob = tl.summaryJob();
    pJob->fUseCache = false;
    pJob->run();
    if (!pJob->fOk) {
        std::fprintf(stderr, "vexlog-bench view: %s\n", qPrintable(pJob->strError));
        return 1;
    }
    tl.installSummaries(*pJob);
    const double dbIndexSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double dbIndexCpu = cpuSeconds() - dbCpu;
    // Then stored, as the viewer does (unless the --cached run found them stored).
    double dbStoreMs = 0.0;
    qint64 llStored = 0;
    timer.restart();
    for (int s = 0; s < tl.segmentCount(); ++s) {
        const QString &strPath = tl.segment(s).strPath;
        if (!fCached || iFromCache < iSegments)
            SummaryCache::store(strPath, FILE_IDENTITY::of(strPath), pJob->result.at(s), nullptr);
        llStored += QFileInfo(SummaryCache::entryPath(FILE_IDENTITY::of(strPath))).size();
    }
    dbStoreMs = double(timer.nsecsElapsed()) / 1e6;

    setCacheState(slFiles, fWarm);
    dbCpu = cpuSeconds();
    timer.restart();
    const qint64 llRead = readSequentially(slFiles);
    const double dbReadSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double dbReadCpu = cpuSeconds() - dbCpu;

    // Random views: a span from the whole recording down to 100 samples, anywhere.
    QImage img(1920, 1080, QImage::Format_RGB32);
    WaveRenderer renderer;
    renderer.fitPanes(tl);
    const QRect plot = WaveRenderer::plotArea(img.rect());
    const double n = double(tl.length());
    QRandomGenerator rng(uSeed);
    std::vector<double> ms;
    for (int k = 0; k < iViews; ++k) {
        const double dbSpan = std::exp(
            std::log(100.0) + rng.generateDouble() * (std::log(std::max(n, 101.0)) - std::log(100.0)));
        VIEW_STATE view;
        view.dbPerPixel = dbSpan / double(plot.width());
        view.dbFirst = rng.generateDouble() * std::max(0.0, n - dbSpan);
        timer.restart();
        QPainter painter(&img);
        renderer.render(painter, img.rect(), tl, view);
        painter.end();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("log_MB: %.1f\n", dbMB);
    std::printf("segments: %d\n", tl.segmentCount());
    std::printf("channels: %d\n", int(tl.channels().size()));
    std::printf("cache_state: %s\n", qPrintable(strCache));
    std::printf("index_seconds: %.3f\n", dbIndexSeconds);
    std::printf("index_MBps: %.1f\n", dbMB / dbIndexSeconds);
    std::printf("summary_MB: %.1f\n", double(tl.summaryBytes()) / 1e6);
    std::printf("baseline_read_MBps: %.1f\n", double(llRead) / 1e6 / dbReadSeconds);
    std::printf("ratio_vs_read: %.3f\n", (dbMB / dbIndexSeconds) / (double(llRead) / 1e6 / dbReadSeconds));
    // On a shared machine the wall clock counts the waits for a core too: the
    // processor time of both phases is the fairer comparison there.
    std::printf("index_cpu_seconds: %.3f\n", dbIndexCpu);
    std::printf("baseline_read_cpu_seconds: %.3f\n", dbReadCpu);
    std::printf("views: %d\n", iViews);
    std::printf("redraw_ms_p50: %.2f\n", percentile(ms, 0.50));
    std::printf("redraw_ms_p99: %.2f\n", percentile(ms, 0.99));
    // Open, scan, store and the first whole view drawn: a log without a stored summary.
    timer.restart();
    {
        QPainter painter(&img);
        VIEW_STATE whole;
        whole.dbPerPixel = n / double(plot.width());
        renderer.render(painter, img.rect(), tl, whole);
    }
    const double dbFirstViewMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf(
        "time_to_overview_ms_scan: %.1f\n", dbOpenMs + dbIndexSeconds * 1000.0 + dbStoreMs + dbFirstViewMs);
    std::printf("store_ms: %.1f\n", dbStoreMs);
    if (fCached) {
        std::printf("cached_segments: %d of %d\n", iFromCache, iSegments);
        std::printf("time_to_overview_ms: %.1f\n", dbCachedMs);
        // On a shared machine the wall clock counts the waits for a core too.
        std::printf("time_to_overview_cpu_ms: %.1f\n", dbCachedCpuMs);
    }
    std::printf("time_to_overview_target_ms: 100\n");
    std::printf("stored_summary_MB: %.2f\n", double(llStored) / 1e6);
    std::printf("log_per_stored_summary: %.1f\n", llStored > 0 ? double(llBytes) / double(llStored) : 0.0);
    std::printf("peak_rss_MB: %.1f\n", peakRssMB());
    std::printf("peak_rss_target_MB: %.1f\n", dbMB / 32.0 + 100.0);
    return 0;
}
