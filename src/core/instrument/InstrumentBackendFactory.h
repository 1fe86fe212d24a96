#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class InstrumentBackend;

// The instrument backends every VexHwCtrl starts with. The first is the
// simulated library: the default, and the one that serves the demo device.
// The backends the program is built with follow, then those registered here.
class InstrumentBackendFactory
{
public:
    using Factory = std::function<std::unique_ptr<InstrumentBackend>(const QString &strAppDir)>;

    // strAppDir: application directory with a trailing separator.
    static std::vector<std::unique_ptr<InstrumentBackend>> createAll(const QString &strAppDir);

    // Another backend for every VexHwCtrl made from now on (tests, plug-ins).
    static void addFactory(Factory fnFactory);
    static void clearFactories();
};
