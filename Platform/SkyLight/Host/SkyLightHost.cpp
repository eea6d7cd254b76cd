#include "Platform/SkyLight/Host/SkyLightHost.hpp"

#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <cstring>
#include <mutex>
#include <map>
#include <set>
#include <tuple>

namespace SkyLightStandIn {

namespace {

using Simulator::Machine;

std::shared_ptr<Machine> machine() { return Machine::current(); }

bool knownConnection(const Machine& mac, CGSConnectionID cid) { return mac.processForConnection(cid).has_value(); }

std::vector<std::uint64_t> numbers(const CFArrayRef& array) {
    std::vector<std::uint64_t> result;
    for (CFIndex i = 0, count = CFArrayGetCount(array); i < count; ++i) {
        const CFValue* element = CFArrayGetValueAtIndex(array, i);
        if (auto number = element ? element->uint64Value() : std::nullopt) {
            result.push_back(*number);
        }
    }
    return result;
}

std::vector<CGWindowID> windowNumbers(const CFArrayRef& array) {
    std::vector<CGWindowID> result;
    for (auto number : numbers(array)) {
        if (number <= 0xFFFFFFFFu) {
            result.push_back(static_cast<CGWindowID>(number));
        }
    }
    return result;
}

template <class T> CFArrayRef numberArray(const std::vector<T>& values) {
    CFValue::Array array;
    for (const auto& value : values) {
        array.emplace_back(value);
    }
    return CFValueCreate(std::move(array));
}

std::shared_ptr<WindowIterator> iteratorOf(const CFTypeRef& iterator) {
    return iterator ? iterator->object<WindowIterator>() : nullptr;
}

const WindowState* currentState(const CFTypeRef& iterator) {
    auto it = iteratorOf(iterator);
    return it ? it->current() : nullptr;
}

CGError withWindow(CGSConnectionID cid, CGWindowID wid, const std::function<void(Machine&)>& action) {
    auto mac = machine();
    if (!knownConnection(*mac, cid)) {
        return kCGErrorInvalidConnection;
    }
    if (!mac->window(wid)) {
        return kCGErrorIllegalArgument;
    }
    action(*mac);
    return kCGErrorSuccess;
}

std::optional<std::int32_t> pidOf(const ProcessSerialNumber* psn) {
    if (psn == nullptr || psn->highLongOfPSN != 0) {
        return std::nullopt;
    }
    auto pid = static_cast<std::int32_t>(psn->lowLongOfPSN);
    auto process = machine()->process(pid);
    return process && process->isApplication ? std::optional<std::int32_t>(pid) : std::nullopt;
}

// Registered notification procedures, each an observer of the machine it was registered on.
struct NotifyRegistration {
    std::weak_ptr<Machine> machine;
    std::uint64_t token = 0;
};
std::mutex notifyMutex;
std::map<std::tuple<void*, std::uint32_t, void*>, NotifyRegistration> notifyProcs;

// Every procedure hears (event, record, length, context), whichever way it was registered.
CGError registerProc(void* proc, std::uint32_t event, void* context, bool add) {
    if (proc == nullptr) {
        return kCGErrorIllegalArgument;
    }
    auto mac = machine();
    std::lock_guard lock(notifyMutex);
    auto key = std::make_tuple(proc, event, context);
    if (auto found = notifyProcs.find(key); found != notifyProcs.end()) {
        if (auto previous = found->second.machine.lock()) {
            previous->removeWindowServerObserver(found->second.token);
        }
        notifyProcs.erase(found);
        if (!add) {
            return kCGErrorSuccess;
        }
    } else if (!add) {
        return kCGErrorIllegalArgument;
    }
    auto call = [proc, context](std::uint32_t number, const std::vector<std::uint8_t>& record) {
        auto bytes = record;
        reinterpret_cast<SkyLightNotifyProc>(proc)(number, bytes.data(), bytes.size(), context);
    };
    notifyProcs[key] = NotifyRegistration{mac, mac->addWindowServerObserver(event, call)};
    return kCGErrorSuccess;
}

// The window server answers a capture with an array of images; null when there is nothing to draw.
CFArrayRef captureArray(const CGImageRef& image) {
    if (!image) {
        return nullptr;
    }
    CFValue::Array images;
    // Images are never changed once made; the array holds them as plain objects.
    images.emplace_back(CFValue::Object(std::const_pointer_cast<CGImage>(image)));
    return CFValueCreate(std::move(images));
}

// MARK: - The table's functions

CGSConnectionID mainConnection() { return CGSMainConnectionID(); }

CGError getWindowOwner(CGSConnectionID cid, CGWindowID wid, CGSConnectionID* owner) {
    auto mac = machine();
    auto window = mac->window(wid);
    if (!knownConnection(*mac, cid) || !window || owner == nullptr) {
        return kCGErrorIllegalArgument;
    }
    auto process = mac->process(window->owner);
    *owner = process ? process->connection : 0;
    return kCGErrorSuccess;
}

CGError connectionGetPID(CGSConnectionID cid, std::int32_t* pid) {
    auto process = machine()->processForConnection(cid);
    if (!process || pid == nullptr) {
        return kCGErrorIllegalArgument;
    }
    *pid = *process;
    return kCGErrorSuccess;
}

CGError connectionForPSN(CGSConnectionID cid, const ProcessSerialNumber* psn, CGSConnectionID* connection) {
    auto mac = machine();
    auto pid = pidOf(psn);
    if (!knownConnection(*mac, cid) || !pid || connection == nullptr) {
        return kCGErrorIllegalArgument;
    }
    auto process = mac->process(*pid);
    if (!process || process->connection == 0) {
        return kCGErrorIllegalArgument;
    }
    *connection = process->connection;
    return kCGErrorSuccess;
}

CFArrayRef copyManagedDisplaySpaces(CGSConnectionID cid) { return CGSCopyManagedDisplaySpaces(cid); }

CFArrayRef copyWindowsWithOptionsAndTags(CGSConnectionID cid, CGSConnectionID owner, CFArrayRef spaces,
                                         std::int64_t options, std::uint64_t*, std::uint64_t*) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || CFArrayGetCount(spaces) < 0) {
        return nullptr;
    }
    std::optional<std::int32_t> ownerPID;
    if (owner != 0) {
        ownerPID = mac->processForConnection(owner);
        if (!ownerPID) {
            return nullptr;
        }
    }
    auto list = numbers(spaces);
    // Option 1 asks for minimised windows too.
    return numberArray(
        mac->windowsInSpaces(std::set<std::uint64_t>(list.begin(), list.end()), ownerPID, (options & 1) != 0));
}

CFArrayRef copySpacesForWindows(CGSConnectionID cid, int mask, CFArrayRef windows) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || CFArrayGetCount(windows) < 0) {
        return nullptr;
    }
    std::vector<std::uint64_t> result;
    for (CGWindowID wid : windowNumbers(windows)) {
        // Bit 3 of the mask asks for overlay desktops as well.
        if (auto spaces = mac->spacesOfWindow(wid, (mask & 8) != 0)) {
            for (auto space : *spaces) {
                if (std::find(result.begin(), result.end(), space) == result.end()) {
                    result.push_back(space);
                }
            }
        }
    }
    return numberArray(result);
}

CFTypeRef queryWindows(CGSConnectionID cid, CFArrayRef windows, int) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || CFArrayGetCount(windows) < 0) {
        return nullptr;
    }
    auto query = std::make_shared<WindowQuery>();
    for (CGWindowID wid : windowNumbers(windows)) {
        auto window = mac->window(wid);
        if (!window) {
            continue;
        }
        query->states.push_back(WindowState{wid, window->parent, window->level, mac->windowAttributes(wid),
                                            mac->windowTags(wid), window->cornerRadii, window->cornerMaskFlags});
    }
    return CFValueCreate(CFValue(CFValue::Object(query)));
}

CFTypeRef queryResultCopyWindows(CFTypeRef query) {
    auto source = query ? query->object<WindowQuery>() : nullptr;
    if (!source) {
        return nullptr;
    }
    auto iterator = std::make_shared<WindowIterator>();
    iterator->states = source->states;
    return CFValueCreate(CFValue(CFValue::Object(iterator)));
}

bool iteratorAdvance(CFTypeRef iterator) {
    auto it = iteratorOf(iterator);
    if (!it || it->position >= it->states.size()) {
        return false;
    }
    ++it->position;
    return true;
}

CGWindowID iteratorWindowID(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? state->id : 0;
}
CGWindowID iteratorParentID(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? state->parent : 0;
}
CGWindowLevel iteratorLevel(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? state->level : 0;
}
std::uint64_t iteratorAttributes(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? state->attributes : 0;
}
std::uint64_t iteratorTags(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? state->tags : 0;
}
CFArrayRef iteratorCornerRadii(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? numberArray(state->cornerRadii) : nullptr;
}
CFArrayRef iteratorResolvedCornerRadii(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    if (!state) {
        return nullptr;
    }
    // Corners the mask leaves out are square.
    std::vector<double> resolved = state->cornerRadii;
    for (std::size_t i = 0; i < resolved.size() && i < 32; ++i) {
        if ((state->cornerMaskFlags & (1u << i)) == 0) {
            resolved[i] = 0;
        }
    }
    return numberArray(resolved);
}
std::uint32_t iteratorCornerMaskFlags(CFTypeRef iterator) {
    const auto* state = currentState(iterator);
    return state ? state->cornerMaskFlags : 0;
}

CGSSpaceID spaceCreate(CGSConnectionID cid, int, CFDictionaryRef) {
    auto mac = machine();
    return knownConnection(*mac, cid) ? mac->createOverlaySpace() : 0;
}

void spaceSetAbsoluteLevel(CGSConnectionID cid, CGSSpaceID space, int level) {
    auto mac = machine();
    if (knownConnection(*mac, cid) && mac->space(space)) {
        mac->setSpaceAbsoluteLevel(space, level);
    }
}

void showSpaces(CGSConnectionID cid, CFArrayRef spaces) {
    auto mac = machine();
    if (knownConnection(*mac, cid)) {
        auto list = numbers(spaces);
        mac->showOverlaySpaces(std::set<std::uint64_t>(list.begin(), list.end()));
    }
}

void spaceAddWindowsAndRemoveFromSpaces(CGSConnectionID cid, CGSSpaceID space, CFArrayRef windows, int) {
    auto mac = machine();
    if (knownConnection(*mac, cid) && mac->space(space)) {
        mac->moveWindowsToSpace(windowNumbers(windows), space);
    }
}

CGError spaceSetCompatID(CGSConnectionID cid, CGSSpaceID space, int compatID) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || !mac->space(space)) {
        return kCGErrorIllegalArgument;
    }
    mac->setSpaceCompatID(space, compatID);
    return kCGErrorSuccess;
}

CGError setWindowListWorkspace(CGSConnectionID cid, const CGWindowID* windows, int count, int workspace) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || windows == nullptr || count < 0) {
        return kCGErrorIllegalArgument;
    }
    std::vector<CGWindowID> list(windows, windows + count);
    return mac->moveWindowsToCompatSpace(list, workspace) ? kCGErrorSuccess : kCGErrorIllegalArgument;
}

CGError windowIsOrderedIn(CGSConnectionID cid, CGWindowID wid, std::uint8_t* orderedIn) {
    if (orderedIn == nullptr) {
        return kCGErrorIllegalArgument;
    }
    return withWindow(cid, wid, [&](Machine& mac) { *orderedIn = mac.window(wid)->orderedIn ? 1 : 0; });
}

CGError getWindowBounds(CGSConnectionID cid, CGWindowID wid, CGRect* bounds) {
    if (bounds == nullptr) {
        return kCGErrorIllegalArgument;
    }
    return withWindow(cid, wid, [&](Machine& mac) { *bounds = mac.window(wid)->bounds; });
}

CGError getWindowLevel(CGSConnectionID cid, CGWindowID wid, CGWindowLevel* level) {
    if (level == nullptr) {
        return kCGErrorIllegalArgument;
    }
    return withWindow(cid, wid, [&](Machine& mac) { *level = mac.window(wid)->level; });
}

CGError setFrontProcess(const ProcessSerialNumber* psn, CGWindowID wid, std::uint32_t) {
    auto pid = pidOf(psn);
    if (!pid) {
        return kCGErrorIllegalArgument;
    }
    auto mac = machine();
    if (!mac->activateApplication(*pid)) {
        return kCGErrorFailure;
    }
    if (auto window = mac->window(wid); window && window->owner == *pid) {
        mac->bringWindowToFront(wid);
    }
    return kCGErrorSuccess;
}

CGError postEventRecord(const ProcessSerialNumber* psn, const std::uint8_t* bytes) {
    auto pid = pidOf(psn);
    if (!pid || bytes == nullptr) {
        return kCGErrorIllegalArgument;
    }
    // The record is 248 bytes; its length sits at byte 4.
    machine()->receiveEventRecord(*pid, std::vector<std::uint8_t>(bytes, bytes + 248));
    return kCGErrorSuccess;
}

CGError registerConnectionNotifyProc(CGSConnectionID cid, SkyLightConnectionNotifyProc proc, std::uint32_t event,
                                     void* context) {
    if (!knownConnection(*machine(), cid)) {
        return kCGErrorInvalidConnection;
    }
    return registerProc(reinterpret_cast<void*>(proc), event, context, true);
}

CGError registerNotifyProc(SkyLightNotifyProc proc, std::uint32_t event, void* context) {
    return registerProc(reinterpret_cast<void*>(proc), event, context, true);
}

CGError removeConnectionNotifyProc(CGSConnectionID, SkyLightConnectionNotifyProc proc, std::uint32_t event,
                                   void* context) {
    return registerProc(reinterpret_cast<void*>(proc), event, context, false);
}

CGError removeNotifyProc(SkyLightNotifyProc proc, std::uint32_t event, void* context) {
    return registerProc(reinterpret_cast<void*>(proc), event, context, false);
}

CGError requestNotificationsForWindows(CGSConnectionID cid, const CGWindowID*, int count) {
    return knownConnection(*machine(), cid) && count >= 0 ? kCGErrorSuccess : kCGErrorIllegalArgument;
}

bool managedDisplayIsAnimating(CGSConnectionID cid, const char* identifier) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || identifier == nullptr) {
        return false;
    }
    std::optional<Simulator::DisplayID> display;
    if (std::strcmp(identifier, "Main") == 0) {
        display = mac->primaryDisplay();
    } else {
        display = mac->displayForIdentifier(identifier);
    }
    return display && mac->isDisplayAnimating(*display);
}

CGError setActiveMenuBarDisplayIdentifier(CGSConnectionID cid, const char* identifier, const char*) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || identifier == nullptr) {
        return kCGErrorIllegalArgument;
    }
    auto display = mac->displayForIdentifier(identifier);
    if (!display) {
        return kCGErrorIllegalArgument;
    }
    mac->setActiveMenuBarDisplay(*display);
    return kCGErrorSuccess;
}

CFArrayRef captureWindowList(CGSConnectionID cid, const CGWindowID* windows, int count, std::uint32_t) {
    auto mac = machine();
    if (!knownConnection(*mac, cid) || windows == nullptr || count < 1) {
        return nullptr;
    }
    return captureArray(mac->hardwareWindowImage(windows[0]));
}

CFArrayRef captureSpace(CGSConnectionID cid, CGSSpaceID space, std::uint32_t) {
    auto mac = machine();
    if (!knownConnection(*mac, cid)) {
        return nullptr;
    }
    return captureArray(mac->hardwareSpaceImage(space));
}

CGError setShadowParameters(CGSConnectionID cid, CGWindowID wid, CGFloat deviation, CGFloat density, int offsetX,
                            int offsetY) {
    return withWindow(cid, wid, [&](Machine& mac) {
        auto shadow = mac.window(wid)->shadow;
        shadow.standardDeviation = deviation;
        shadow.density = density;
        shadow.offsetX = offsetX;
        shadow.offsetY = offsetY;
        mac.setWindowShadow(wid, shadow);
    });
}

CGError setShadowAndRimParameters(CGSConnectionID cid, CGWindowID wid, CGFloat deviation, CGFloat density,
                                  int offsetX, int offsetY, int flags) {
    return withWindow(cid, wid, [&](Machine& mac) {
        mac.setWindowShadow(wid, Simulator::ShadowParameters{deviation, density, offsetX, offsetY, flags});
    });
}

CGError getShadowAndRimParameters(CGSConnectionID cid, CGWindowID wid, CGFloat* deviation, CGFloat* density,
                                  int* offsetX, int* offsetY, int* flags) {
    if (!deviation || !density || !offsetX || !offsetY || !flags) {
        return kCGErrorIllegalArgument;
    }
    return withWindow(cid, wid, [&](Machine& mac) {
        auto shadow = mac.window(wid)->shadow;
        *deviation = shadow.standardDeviation;
        *density = shadow.density;
        *offsetX = shadow.offsetX;
        *offsetY = shadow.offsetY;
        *flags = shadow.flags;
    });
}

CGError invalidateShadow(CGSConnectionID cid, CGWindowID wid) {
    return withWindow(cid, wid, [&](Machine& mac) { mac.invalidateWindowShadow(wid); });
}

CGError setShadowProperties(CGWindowID wid, CFDictionaryRef properties) {
    auto mac = machine();
    const auto* dictionary = properties ? properties->getIf<CFValue::Dictionary>() : nullptr;
    if (!dictionary || !mac->window(wid)) {
        return kCGErrorIllegalArgument;
    }
    std::map<std::string, double> values;
    for (const auto& entry : *dictionary) {
        if (auto number = entry.second.doubleValue()) {
            values[entry.first] = *number;
        }
    }
    mac->setWindowShadowProperties(wid, values);
    return kCGErrorSuccess;
}

CGError changeTags(CGSConnectionID cid, CGWindowID wid, std::uint64_t* tags, int bitWidth, bool set) {
    if (tags == nullptr || bitWidth <= 0) {
        return kCGErrorIllegalArgument;
    }
    std::uint64_t bits = bitWidth >= 64 ? *tags : (*tags & ((1ull << bitWidth) - 1));
    return withWindow(cid, wid, [&](Machine& mac) { mac.changeWindowTags(wid, set ? bits : 0, set ? 0 : bits); });
}

CGError setWindowTags(CGSConnectionID cid, CGWindowID wid, std::uint64_t* tags, int bitWidth) {
    return changeTags(cid, wid, tags, bitWidth, true);
}

CGError clearWindowTags(CGSConnectionID cid, CGWindowID wid, std::uint64_t* tags, int bitWidth) {
    return changeTags(cid, wid, tags, bitWidth, false);
}

CGError copyShape(CGSConnectionID cid, CGWindowID wid, CFTypeRef* region) {
    if (region == nullptr) {
        return kCGErrorIllegalArgument;
    }
    return withWindow(cid, wid, [&](Machine& mac) {
        auto shape = std::make_shared<WindowRegion>();
        shape->rects.push_back(CGRectMake(0, 0, mac.window(wid)->bounds.size.width, mac.window(wid)->bounds.size.height));
        *region = CFValueCreate(CFValue(CFValue::Object(shape)));
    });
}

CGError copySpecifiedShape(CGSConnectionID cid, CGWindowID wid, std::uint32_t, CFTypeRef* region) {
    return copyShape(cid, wid, region);
}

bool beginCall(const char* name) {
    auto mac = machine();
    mac->windowServerPace().beginCall();
    return mac->skyLight().beginCall(name);
}

void performBridgedOperation(void* operation) { Machine::performBridgedWindowOperation(operation); }

CFStringRef spaceCopyName(CGSConnectionID cid, CGSSpaceID space) {
    auto mac = machine();
    auto found = mac->space(space);
    if (!knownConnection(*mac, cid) || !found) {
        return nullptr;
    }
    return CFValueCreate(CFValue(found->uuid));
}

} // namespace

const SkyLightHost& hostTable() {
    static const SkyLightHost table{
        .beginCall = beginCall,
        .performBridgedOperation = performBridgedOperation,
        .CGSMainConnectionID = mainConnection,
        .SLSGetWindowOwner = getWindowOwner,
        .SLSConnectionGetPID = connectionGetPID,
        .SLSGetConnectionIDForPSN = connectionForPSN,
        .SLSCopyManagedDisplaySpaces = copyManagedDisplaySpaces,
        .SLSCopyWindowsWithOptionsAndTags = copyWindowsWithOptionsAndTags,
        .SLSCopySpacesForWindows = copySpacesForWindows,
        .SLSWindowQueryWindows = queryWindows,
        .SLSWindowQueryResultCopyWindows = queryResultCopyWindows,
        .SLSWindowIteratorAdvance = iteratorAdvance,
        .SLSWindowIteratorGetWindowID = iteratorWindowID,
        .SLSWindowIteratorGetParentID = iteratorParentID,
        .SLSWindowIteratorGetLevel = iteratorLevel,
        .SLSWindowIteratorGetAttributes = iteratorAttributes,
        .SLSWindowIteratorGetTags = iteratorTags,
        .SLSSpaceCreate = spaceCreate,
        .SLSSpaceCopyName = spaceCopyName,
        .SLSSpaceSetAbsoluteLevel = spaceSetAbsoluteLevel,
        .SLSShowSpaces = showSpaces,
        .SLSSpaceAddWindowsAndRemoveFromSpaces = spaceAddWindowsAndRemoveFromSpaces,
        .SLSSpaceSetCompatID = spaceSetCompatID,
        .SLSSetWindowListWorkspace = setWindowListWorkspace,
        .SLSWindowIsOrderedIn = windowIsOrderedIn,
        .SLSGetWindowBounds = getWindowBounds,
        .SLSGetWindowLevel = getWindowLevel,
        ._SLPSSetFrontProcessWithOptions = setFrontProcess,
        .SLPSPostEventRecordTo = postEventRecord,
        .SLSRegisterConnectionNotifyProc = registerConnectionNotifyProc,
        .SLSRegisterNotifyProc = registerNotifyProc,
        .SLSRemoveConnectionNotifyProc = removeConnectionNotifyProc,
        .SLSRemoveNotifyProc = removeNotifyProc,
        .SLSRequestNotificationsForWindows = requestNotificationsForWindows,
        .SLSManagedDisplayIsAnimating = managedDisplayIsAnimating,
        .SLSSetActiveMenuBarDisplayIdentifier = setActiveMenuBarDisplayIdentifier,
        .SLSHWCaptureWindowList = captureWindowList,
        .SLSHWCaptureSpace = captureSpace,
        .SLSSetWindowShadowParameters = setShadowParameters,
        .SLSSetWindowShadowAndRimParameters = setShadowAndRimParameters,
        .SLSGetWindowShadowAndRimParameters = getShadowAndRimParameters,
        .SLSInvalidateWindowShadow = invalidateShadow,
        .SLSWindowSetShadowProperties = setShadowProperties,
        .SLSSetWindowTags = setWindowTags,
        .SLSClearWindowTags = clearWindowTags,
        .SLSWindowIteratorGetCornerRadii = iteratorCornerRadii,
        .SLSWindowIteratorGetResolvedCornerRadii = iteratorResolvedCornerRadii,
        .SLSWindowIteratorGetCornerMaskFlags = iteratorCornerMaskFlags,
        .SLSCopyWindowShape = copyShape,
        .SLSCopySpecifiedWindowShape = copySpecifiedShape,
    };
    return table;
}

} // namespace SkyLightStandIn
