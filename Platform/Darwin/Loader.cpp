/*
 * Wraps the system loader and treats two framework paths specially. Opening either one loads a
 * local library, connects it to the host table and remembers its handle; later lookups and closes
 * compare against that handle to decide whether the special rules apply. Failures are kept as text
 * per thread until dlerror collects them.
 */
#include "Platform/Darwin/Loader.hpp"

#include "Platform/Darwin/Dyld.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/SkyLight/Host/SkyLightHost.hpp"

#include <cstring>
#include <mutex>
#include <string>

#ifndef DESKLOOM_SKYLIGHT_LIBRARY
#error "the build names the private framework's library"
#endif

namespace Darwin {
namespace {

struct State {
    std::mutex mutex;
    void* skyLight = nullptr;
    bool imageListed = false;
};

State& state() {
    static State instance;
    return instance;
}

// Per thread, so one thread's failure is not reported to another. The text lives on after being
// reported, until the next failure on the same thread replaces it.
thread_local std::string lastError;
thread_local bool errorPending = false;

void fail(std::string message) {
    lastError = std::move(message);
    errorPending = true;
}

bool isSkyLightPath(const char* path) {
    return std::strcmp(path, skyLightFrameworkPath) == 0 || std::strcmp(path, skyLightImagePath) == 0;
}

void* openSkyLight(int mode) {
    if (!Simulator::Machine::current()->skyLight().isFrameworkAvailable()) {
        fail(std::string("dlopen(") + skyLightFrameworkPath + "): image not found");
        return nullptr;
    }
    // A request for global visibility is dropped, which keeps the library's names out of later
    // global lookups.
    void* handle = ::dlopen(DESKLOOM_SKYLIGHT_LIBRARY, (mode & ~RTLD_GLOBAL) | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        fail(reason ? reason : "cannot open the window-server library");
        return nullptr;
    }
    auto connect = reinterpret_cast<SkyLightConnectFunction>(::dlsym(handle, skyLightConnectSymbol));
    if (connect == nullptr) {
        ::dlclose(handle);
        fail("the window-server library has no connect entry");
        return nullptr;
    }
    SkyLightImage image;
    // Has to come before the listing below, which needs the header and slide filled in here.
    connect(&SkyLightStandIn::hostTable(), &image);
    SkyLightStandIn::registerBridgedOperationClasses();
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    shared.skyLight = handle;
    // Opening again connects again, but the image is listed once.
    if (!shared.imageListed) {
        shared.imageListed = true;
        DyldImages::add(DyldImages::Image{skyLightImagePath, image.header, image.slide});
    }
    return handle;
}

bool isSkyLightHandle(void* handle) {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    // The stored handle is null until the first successful open, so without the null check a null
    // handle would match it.
    return handle != nullptr && handle == shared.skyLight;
}

} // namespace

void* dlopen(const char* path, int mode) {
    if (path != nullptr && isSkyLightPath(path)) {
        return openSkyLight(mode);
    }
    void* handle = ::dlopen(path, mode);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        fail(reason ? reason : "dlopen failed");
    }
    return handle;
}

void* dlsym(void* handle, const char* symbol) {
    if (symbol == nullptr) {
        fail("dlsym: no symbol name");
        return nullptr;
    }
    if (isSkyLightHandle(handle)) {
        // The connect entry is for the loader's own use, so callers get the same error for it as
        // for a name the simulated framework lacks.
        if (std::strcmp(symbol, skyLightConnectSymbol) == 0 ||
            Simulator::Machine::current()->skyLight().isSymbolRemoved(symbol)) {
            fail(std::string("dlsym: symbol not found: ") + symbol);
            return nullptr;
        }
    }
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        fail(std::string("dlsym: symbol not found: ") + symbol);
    }
    return address;
}

int dlclose(void* handle) {
    // The framework stays loaded for the life of the process, as on the platform.
    if (isSkyLightHandle(handle)) {
        return 0;
    }
    return ::dlclose(handle);
}

const char* dlerror() {
    if (!errorPending) {
        return nullptr;
    }
    // Reading clears the error: a second call without a new failure returns null.
    errorPending = false;
    return lastError.c_str();
}

} // namespace Darwin
