#include "core/instrument/InstrumentBackendFactory.h"

#include "core/instrument/VexHwSimLibrary.h"

std::vector<std::unique_ptr<InstrumentBackend>> InstrumentBackendFactory::createAll(const QString &strAppDir)
{
    std::vector<std::unique_ptr<InstrumentBackend>> backends;
    backends.push_back(std::make_unique<VexHwSimLibrary>(strAppDir));
    return backends;
}
