#pragma once

#include <QString>

#include <memory>
#include <vector>

class InstrumentBackend;

// The instrument backends the program is built with. The first is the
// simulated library: the default, and the one that serves the demo device.
class InstrumentBackendFactory
{
public:
    // strAppDir: application directory with a trailing separator.
    static std::vector<std::unique_ptr<InstrumentBackend>> createAll(const QString &strAppDir);
};
