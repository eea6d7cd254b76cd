/*
 * Moves windows to other spaces, keeps one overlay space for windows, and sends focus, key window
 * and notification requests to the window server. A move first tries a bridged operation object
 * and falls back to a workspace tag when that can't be issued. The address of the bridged
 * performer and the overlay space are kept between calls, and resetWindowMoves forgets both. Most
 * other calls look up their function and give -1 or false when it is absent.
 */
#include "Platform/Darwin/OSLog.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "WindowTools/SkyLight/SkyLightCFArrays.hpp"
#include "WindowTools/SkyLight/SkyLightPrivateFunctions.hpp"
#include "WindowTools/SkyLight/SkyLightUtils+Entries.hpp"

#include <algorithm>
#include <atomic>

namespace WindowTools {

namespace Functions = SkyLightFunctions;

namespace {

// A mangled C++ name; the L after _Z marks internal linkage. Such a symbol is not normally
// exported, which is why moveWindowsBridged has a second search in the framework image.
constexpr const char* bridgedPerformerSymbol =
    "__ZL54SLSPerformAsynchronousBridgedWindowManagementOperationP47SLSAsynchronousBridgedWindowManagementOperation";

// The performer, once found.
std::atomic<void*> bridgedPerformer{nullptr};
// The overlay desktop, absent until made; only the main thread touches it.
std::optional<std::uint64_t> overlaySpace;

const Darwin::OSLog& notifyLog() {
    static const Darwin::OSLog log("com.vantrel.WindowTools", "SkyLightNotify");
    return log;
}

} // namespace

bool SkyLightUtils::moveWindows(const std::vector<CGWindowID>& windows, std::uint64_t space) {
    // The fallback runs only when the bridged way returns false. An empty window list fails in
    // both, so the result is false.
    return moveWindowsBridged(windows, space) || moveWindowsByWorkspace(windows, space);
}

bool SkyLightUtils::moveWindowsBridged(const std::vector<CGWindowID>& windows, std::uint64_t space) {
    void* performer = bridgedPerformer.load();
    if (performer == nullptr) {
        // The ordinary lookup goes first and the image search only follows when it finds nothing.
        // A failed search stores null, so the next call searches again; threads that get here
        // together just repeat the search.
        performer = resolveSymbol({bridgedPerformerSymbol});
        if (performer == nullptr) {
            auto found = findSymbol(frameworkImagePath, bridgedPerformerSymbol);
            performer = found ? reinterpret_cast<void*>(*found) : nullptr;
        }
        bridgedPerformer.store(performer);
    }
    if (performer == nullptr) {
        return false;
    }
    Class cls = NSClassFromString("SLSBridgedMoveWindowsToManagedSpaceOperation");
    IMP alloc = method_getImplementation(class_getClassMethod(cls, NSSelectorFromString("alloc")));
    // An empty list is rejected only here, after the performer was looked up, so even such a call
    // can fill the cache.
    if (!alloc || windows.empty()) {
        return false;
    }
    id allocated = objc_objectFromAny(alloc(std::any(cls), {}));
    if (!allocated) {
        return false;
    }
    IMP initialiser = method_getImplementation(class_getInstanceMethod(cls, NSSelectorFromString("initWithWindows:spaceID:")));
    if (!initialiser) {
        return false;
    }
    // The arguments follow the order in the selector: the windows first, then the space.
    id operation = objc_objectFromAny(initialiser(std::any(allocated), {std::any(windows), std::any(space)}));
    if (!operation) {
        return false;
    }
    reinterpret_cast<Functions::BridgedOperationPerformer*>(performer)(operation.get());
    // True means the operation was handed over. It is asynchronous and reports nothing here, so
    // the windows may not have moved yet.
    return true;
}

bool SkyLightUtils::moveWindowsByWorkspace(const std::vector<CGWindowID>& windows, std::uint64_t space) {
    auto* setCompatID = entries().spaceSetCompatID.function<Functions::SpaceSetCompatID>();
    auto* setWorkspace = entries().setWindowListWorkspace.function<Functions::SetWindowListWorkspace>();
    auto connection = connectionID();
    if (!setCompatID || !setWorkspace || !connection || windows.empty()) {
        return false;
    }
    auto tag = static_cast<int>(windowMoveTag);
    // The space is given a temporary compat ID and the windows are then sent to that same number,
    // so this call has to come before setWorkspace.
    CGError first = setCompatID(*connection, space, tag);
    // The call gets a pointer into a private copy, which keeps the caller's list out of its reach.
    std::vector<CGWindowID> numbers(windows);
    CGError second = setWorkspace(*connection, numbers.data(), static_cast<int>(numbers.size()), tag);
    // Takes the temporary ID off the space again, whether or not the two calls worked. Its own
    // result doesn't count towards the answer.
    setCompatID(*connection, space, 0);
    return first == kCGErrorSuccess && second == kCGErrorSuccess;
}

bool SkyLightUtils::addWindowToOverlaySpace(CGWindowID window) {
    auto connection = connectionID();
    if (!connection) {
        return false;
    }
    // The window server may have dropped the desktop (a restart of its own, say): then it is made anew.
    if (overlaySpace) {
        // A null name is taken to mean that the space no longer exists. When the name function
        // itself is absent, the remembered space is kept untested.
        if (auto* copyName = entries().spaceCopyName.function<Functions::SpaceCopyName>();
            copyName && !copyName(*connection, *overlaySpace)) {
            overlaySpace.reset();
        }
    }
    if (!overlaySpace) {
        auto* create = entries().spaceCreate.function<Functions::SpaceCreate>();
        auto* setLevel = entries().spaceSetAbsoluteLevel.function<Functions::SpaceSetAbsoluteLevel>();
        auto* show = entries().showSpaces.function<Functions::ShowSpaces>();
        // All three functions are required before anything is created, so no space is left behind
        // without its level or unshown for want of a function.
        if (!create || !setLevel || !show) {
            return false;
        }
        CGSSpaceID made = create(*connection, 1, nullptr);
        if (made == 0) {
            return false;
        }
        setLevel(*connection, made, 0);
        show(*connection, SkyLightCFArrays::make(std::vector<std::uint64_t>{made}));
        // Remembered only once it has been created, levelled and shown; later calls reuse it.
        overlaySpace = made;
    }
    auto* add = entries().spaceAddWindows.function<Functions::SpaceAddWindowsAndRemoveFromSpaces>();
    if (!add) {
        return false;
    }
    add(*connection, *overlaySpace, SkyLightCFArrays::make(std::vector<std::uint32_t>{window}), 7);
    // The result of the add is not used. Success is decided by asking which spaces the window is
    // in and looking for the overlay space among them.
    auto spaces = spacesForWindows({window}, 15);
    return spaces && std::find(spaces->begin(), spaces->end(), *overlaySpace) != spaces->end();
}

CGError SkyLightUtils::setFrontProcess(const ProcessSerialNumber& psn, CGWindowID window, std::uint32_t mode) {
    auto* function = entries().setFrontProcess.function<Functions::SetFrontProcessWithOptions>();
    return function ? function(&psn, window, mode) : -1;
}

CGError SkyLightUtils::postEventRecord(const ProcessSerialNumber& psn, const std::uint8_t* bytes) {
    auto* function = entries().postEventRecordTo.function<Functions::PostEventRecordTo>();
    return function ? function(&psn, bytes) : -1;
}

std::vector<std::uint8_t> SkyLightUtils::keyWindowRecord(CGWindowID window, std::uint8_t kind) {
    std::vector<std::uint8_t> record(248, 0);
    // 0xF8 is 248, the same as the length of the record.
    record[4] = 0xF8;
    record[8] = kind;
    std::fill(record.begin() + 32, record.begin() + 48, 0xFF);
    record[58] = 0x10;
    for (int i = 0; i < 4; ++i) {
        // Writes the window number into bytes 60 to 63, lowest byte first: 0x00012345 becomes 45
        // 23 01 00.
        record[60 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(window >> (8 * i));
    }
    return record;
}

void SkyLightUtils::makeKeyWindow(const ProcessSerialNumber& psn, CGWindowID window) {
    if (!entries().postEventRecordTo.function<Functions::PostEventRecordTo>()) {
        return;
    }
    // The temporary record lives until the end of the full statement, so its data pointer holds
    // through the call. Kind 1 is sent before kind 2, and neither result is checked.
    postEventRecord(psn, keyWindowRecord(window, 1).data());
    postEventRecord(psn, keyWindowRecord(window, 2).data());
}

bool SkyLightUtils::setActiveMenuBarDisplay(const std::string& displayIdentifier) {
    auto* function = entries().setActiveMenuBarDisplay.function<Functions::SetActiveMenuBarDisplayIdentifier>();
    if (!function) {
        return false;
    }
    return function(coreGraphicsConnectionID(), displayIdentifier.c_str(), displayIdentifier.c_str()) ==
           kCGErrorSuccess;
}

namespace {

CGError changeNotifyProc(void* procedure, std::uint32_t event, void* context, SkyLightFunctionEntry& connectionEntry,
                         SkyLightFunctionEntry& plainEntry, const char* missing) {
    auto* connectionVariant = connectionEntry.function<Functions::RegisterConnectionNotifyProc>();
    auto* plainVariant = plainEntry.function<Functions::RegisterNotifyProc>();
    auto connection = SkyLightUtils::connectionID();
    // The connection variant wins when both it and a connection exist; if either is absent the
    // plain variant is tried. The fault is logged only when neither can be used.
    if (connection && connectionVariant) {
        return connectionVariant(*connection, reinterpret_cast<Functions::ConnectionNotifyProc*>(procedure), event,
                                 context);
    }
    if (plainVariant) {
        return plainVariant(reinterpret_cast<Functions::NotifyProc*>(procedure), event, context);
    }
    notifyLog().fault(missing);
    return -1;
}

} // namespace

CGError SkyLightUtils::registerNotifyProc(void* procedure, std::uint32_t event, void* context) {
    // Every variant is looked up first, whichever is used.
    entries().removeNotifyProc.address();
    entries().removeConnectionNotifyProc.address();
    return changeNotifyProc(procedure, event, context, entries().registerConnectionNotifyProc,
                            entries().registerNotifyProc, "SLSRegisterNotifyProc symbol not found");
}

CGError SkyLightUtils::removeNotifyProc(void* procedure, std::uint32_t event, void* context) {
    entries().registerNotifyProc.address();
    entries().registerConnectionNotifyProc.address();
    // Follows the same preference as registration, so both take the connection variant while the
    // connection and its functions are available.
    return changeNotifyProc(procedure, event, context, entries().removeConnectionNotifyProc,
                            entries().removeNotifyProc, "SLSRemoveNotifyProc symbol not found");
}

CGError SkyLightUtils::requestNotifications(const std::vector<CGWindowID>& windows) {
    auto* function = entries().requestNotificationsForWindows.function<Functions::RequestNotificationsForWindows>();
    if (!function) {
        notifyLog().fault("SLSRequestNotificationsForWindows symbol not found");
        return -1;
    }
    auto connection = connectionID();
    if (!connection) {
        notifyLog().fault("SkyLight connection ID not found");
        return -1;
    }
    // An empty list is sent as a null pointer with count 0, not as the unspecified data pointer of
    // an empty vector.
    return function(*connection, windows.empty() ? nullptr : windows.data(), static_cast<int>(windows.size()));
}

void SkyLightUtils::resetWindowMoves() {
    // The overlay space is only forgotten, not destroyed, and the next addWindowToOverlaySpace
    // makes a new one. Since overlaySpace has no lock, this belongs on the main thread.
    bridgedPerformer.store(nullptr);
    overlaySpace.reset();
}

} // namespace WindowTools
