/*
 * Finds window-server functions at run time and holds the process-wide state behind those lookups.
 * Exported names go through dlopen and dlsym on a framework handle that is kept after the first
 * successful open, while names the loader cannot see are found by walking a loaded image's Mach-O
 * symbol table in memory. Two connection numbers are each computed once behind their own lock, the
 * framework's one through the entry table. The reset for tests drops the handle, the entries and
 * the connections together, so that nothing derived from an old handle stays in use.
 */
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/Darwin/Dyld.hpp"
#include "Platform/Darwin/Loader.hpp"
#include "WindowTools/SkyLight/SkyLightPrivateFunctions.hpp"
#include "WindowTools/SkyLight/SkyLightUtils+Entries.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace WindowTools {

namespace {

std::atomic<void*> frameworkHandle{nullptr};

// A one-time value that tests can forget.
template <class T> class OnceValue {
public:
    // The lock is held while `make` runs, so concurrent first callers wait and share one result.
    // `make` must not come back to the same object, because std::mutex is not recursive. If it
    // throws, nothing is stored and the next call tries again.
    template <class Make> T get(Make make) {
        std::lock_guard lock(mutex_);
        if (!value_) {
            value_ = make();
        }
        return *value_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
};

// Two optionals are nested here: the one inside OnceValue means "not asked yet", this one means
// "asked and absent". A failed lookup is therefore remembered too and not repeated until a reset.
OnceValue<std::optional<CGSConnectionID>> windowServerConnection;
OnceValue<CGSConnectionID> coreGraphicsConnection;

// Copying with memcpy makes the read valid at any alignment; the bytes are taken in the host's
// order.
std::uint32_t read32(const unsigned char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

std::uint64_t read64(const unsigned char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

} // namespace

SkyLightUtils::Entries& SkyLightUtils::entries() {
    static Entries instance;
    return instance;
}

void* SkyLightUtils::resolveSymbol(const std::vector<std::string>& candidates) {
    void* handle = frameworkHandle.load();
    if (handle == nullptr) {
        handle = Darwin::dlopen(frameworkPath, RTLD_LAZY);
        if (handle == nullptr) {
            // A failed open is not remembered: the next lookup tries again.
            std::printf("❌ Failed to load SkyLight.framework\n");
            std::fflush(stdout);
            return nullptr;
        }
        frameworkHandle.store(handle);
    }
    for (const auto& name : candidates) {
        if (void* address = Darwin::dlsym(handle, name.c_str())) {
            return address;
        }
    }
    return nullptr;
}

std::optional<CGSConnectionID> SkyLightUtils::connectionID() {
    return windowServerConnection.get([]() -> std::optional<CGSConnectionID> {
        auto* function = entries().mainConnectionID.function<SkyLightFunctions::MainConnectionID>();
        if (function == nullptr) {
            return std::nullopt;
        }
        return function();
    });
}

CGSConnectionID SkyLightUtils::coreGraphicsConnectionID() {
    return coreGraphicsConnection.get([] { return CGSMainConnectionID(); });
}

std::optional<std::uintptr_t> SkyLightUtils::findSymbol(const std::string& imagePath, const std::string& name) {
    // The count is taken once. If images are unloaded meanwhile, the loader returns null for an
    // index past the end, which the two checks below skip.
    for (std::uint32_t index = 0, count = _dyld_image_count(); index < count; ++index) {
        const char* imageName = _dyld_get_image_name(index);
        if (imageName == nullptr || imagePath != imageName) {
            continue;
        }
        const void* header = _dyld_get_image_header(index);
        if (header == nullptr) {
            continue;
        }
        // The first image with that path decides, whatever its scan gives.
        return findSymbol(header, _dyld_get_image_vmaddr_slide(index), name);
    }
    return std::nullopt;
}

std::optional<std::uintptr_t> SkyLightUtils::findSymbol(const void* header, std::intptr_t slide,
                                                        const std::string& name) {
    constexpr std::uint32_t symbolTableCommand = 2;
    constexpr std::uint32_t segmentCommand = 25;
    const auto* base = static_cast<const unsigned char*>(header);
    // The command count is at byte 16 of the header, and the load commands begin right after its
    // 32 bytes.
    std::uint32_t commandCount = read32(base + 16);
    if (commandCount == 0) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> symbolOffset;
    std::uint32_t symbolCount = 0;
    std::uint32_t stringOffset = 0;
    std::optional<std::uint64_t> linkEditAddress;
    std::uint64_t linkEditFileOffset = 0;
    std::size_t offset = 32;
    for (std::uint32_t i = 0; i < commandCount; ++i) {
        const unsigned char* command = base + offset;
        std::uint32_t kind = read32(command);
        if (kind == symbolTableCommand) {
            symbolOffset = read32(command + 8);
            symbolCount = read32(command + 12);
            stringOffset = read32(command + 16);
        } else if (kind == segmentCommand) {
            // The name field is 16 bytes and may fill them without a terminator, so the 17th byte
            // stays zero for strcmp.
            char segmentName[17] = {};
            std::memcpy(segmentName, command + 8, 16);
            if (std::strcmp(segmentName, "__LINKEDIT") == 0) {
                linkEditAddress = read64(command + 24);
                linkEditFileOffset = read64(command + 40);
            }
        }
        // Each command states its own size at byte 4, which lets the walk step over kinds it does
        // not read.
        offset += read32(command + 4);
    }
    if (!symbolOffset || !linkEditAddress) {
        return std::nullopt;
    }
    // The table offsets count from the start of the file, so this finds where file offset 0 would
    // lie in memory. With slide 0x1000, segment address 0x9000 and segment file offset 0x3000 the
    // base is 0x7000, and a table at file offset 0x3400 is read at 0x7400 + 0x3000 = 0xA400, which
    // is 0x400 into the loaded segment.
    auto linkEditBase = static_cast<std::intptr_t>(static_cast<std::uintptr_t>(slide) + *linkEditAddress -
                                                   linkEditFileOffset);
    if (linkEditBase <= 0) {
        return std::nullopt;
    }
    const auto* symbols = reinterpret_cast<const unsigned char*>(linkEditBase + *symbolOffset);
    const auto* strings = reinterpret_cast<const char*>(linkEditBase + stringOffset);
    if (symbolCount == 0) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < symbolCount; ++i) {
        const unsigned char* record = symbols + 16 * static_cast<std::size_t>(i);
        std::uint32_t stringIndex = read32(record);
        // String index 0 marks a symbol without a name.
        if (stringIndex == 0) {
            continue;
        }
        if (std::strcmp(strings + stringIndex, name.c_str()) == 0) {
            // The stored value is the address before loading, so the slide is added to get the one
            // in this process.
            return static_cast<std::uintptr_t>(slide) + read64(record + 8);
        }
    }
    return std::nullopt;
}

// The steps are not one atomic whole, so no other thread should be resolving functions while this
// runs.
void SkyLightUtils::resetForTesting() {
    frameworkHandle.store(nullptr);
    for (auto* entry : entries().all()) {
        entry->reset();
    }
    windowServerConnection.reset();
    coreGraphicsConnection.reset();
    resetSavedShadowParameters();
    resetWindowMoves();
}

} // namespace WindowTools
