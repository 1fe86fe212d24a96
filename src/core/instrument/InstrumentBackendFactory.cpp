/*
 * Builds each new set of instrument backends: the simulated library first, then the sigrok backend
 * when compiled in, then whatever each registered factory returns, with null results dropped.
 * Factories are kept in function-local statics that all callers share under one mutex.
 */
#include "core/instrument/InstrumentBackendFactory.h"

#include "core/instrument/VexHwSimLibrary.h"
#ifdef VEX_HAVE_SIGROK
#include "core/instrument/SigrokBackend.h"
#endif

#include <mutex>

namespace {

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<InstrumentBackendFactory::Factory> &registered()
{
    static std::vector<InstrumentBackendFactory::Factory> factories;
    return factories;
}

} // namespace

std::vector<std::unique_ptr<InstrumentBackend>> InstrumentBackendFactory::createAll(const QString &strAppDir)
{
    std::vector<std::unique_ptr<InstrumentBackend>> backends;
    backends.push_back(std::make_unique<VexHwSimLibrary>(strAppDir));
#ifdef VEX_HAVE_SIGROK
    backends.push_back(std::make_unique<SigrokBackend>());
#endif
    // Copying under the lock and calling the factories outside it lets a factory call addFactory
    // or clearFactories without deadlocking; changes made meanwhile show only in later calls.
    std::vector<Factory> factories;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factories = registered();
    }
    for (const Factory &fnFactory : factories) {
        if (std::unique_ptr<InstrumentBackend> pBackend = fnFactory(strAppDir))
            backends.push_back(std::move(pBackend));
    }
    return backends;
}

void InstrumentBackendFactory::addFactory(Factory fnFactory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    registered().push_back(std::move(fnFactory));
}

void InstrumentBackendFactory::clearFactories()
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    registered().clear();
}
