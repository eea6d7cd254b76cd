// The private window-server framework as a loadable library. It links nothing of the host's: every call goes
// through the table the host hands over when it opens the library.

#include "Platform/Darwin/MachOImageBuilder.hpp"
#include "Platform/SkyLight/SkyLightInterface.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#define SKYLIGHT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<const SkyLightHost*> connectedHost{nullptr};

// True when the call must not go through: no host yet, or the host wants it to fail.
bool refuse(const char* name) {
    const SkyLightHost* host = connectedHost.load();
    return host == nullptr || host->beginCall(name);
}

// Local to the framework: reached only through the symbol table that the image description carries.
void performAsynchronousBridgedWindowManagementOperation(void* operation) {
    if (!refuse("SLSPerformAsynchronousBridgedWindowManagementOperation")) {
        connectedHost.load()->performBridgedOperation(operation);
    }
}

struct ImageDescription {
    std::vector<std::uint8_t> bytes;
    std::intptr_t slide = 0;
};

const ImageDescription& imageDescription() {
    static const ImageDescription description = [] {
        Darwin::MachOImageBuilder builder;
        builder.setLinkEdit(0x4000, 0);
        builder.addSymbol("", 0);
        builder.addSymbol(skyLightBridgedOperationSymbol, 0);
        ImageDescription made;
        // The value depends on where the image lives, so it is placed first and filled in after.
        made.bytes.resize(builder.build().size());
        made.slide = builder.slideFor(made.bytes.data());
        auto address = reinterpret_cast<std::uintptr_t>(&performAsynchronousBridgedWindowManagementOperation);
        builder.setSymbolValue(skyLightBridgedOperationSymbol, address - static_cast<std::uintptr_t>(made.slide));
        auto bytes = builder.build();
        std::copy(bytes.begin(), bytes.end(), made.bytes.begin());
        return made;
    }();
    return description;
}

} // namespace

SKYLIGHT_EXPORT void SkyLightConnectHost(const SkyLightHost* host, SkyLightImage* image) {
    connectedHost.store(host);
    if (image != nullptr) {
        const auto& description = imageDescription();
        image->header = description.bytes.data();
        image->slide = description.slide;
    }
}

#define SKYLIGHT_EXPORT_ONE(field, result, parameters, arguments, failure)                                         \
    SKYLIGHT_EXPORT result field parameters {                                                                      \
        if (refuse(#field)) {                                                                                      \
            return failure;                                                                                        \
        }                                                                                                          \
        return connectedHost.load()->field arguments;                                                              \
    }
#define SKYLIGHT_EXPORT_PAIR(field, older, result, parameters, arguments, failure)                                 \
    SKYLIGHT_EXPORT_ONE(field, result, parameters, arguments, failure)                                             \
    SKYLIGHT_EXPORT result older parameters {                                                                      \
        if (refuse(#older)) {                                                                                      \
            return failure;                                                                                        \
        }                                                                                                          \
        return connectedHost.load()->field arguments;                                                              \
    }

SKYLIGHT_FUNCTIONS(SKYLIGHT_EXPORT_ONE, SKYLIGHT_EXPORT_PAIR)
