/*
 * Changes a display's desktops by calling Objective-C operation classes found by name at run time,
 * then judges success from the desktop lists alone. Operation wraps the runtime lookups;
 * createSpace, destroySpace and moveSpace each run one operation, and the Task methods put checks
 * before them and polling after. Those tasks hop to the main actor, validate their input against a
 * list they read, send the change and loop until the wanted state shows, the display goes away or
 * the deadline passes. The framework handle and its flag are the only state kept here between
 * calls.
 */
#include "WindowTools/SkyLight/SkyLightDesktopSpaceBridge.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Darwin/Loader.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <algorithm>
#include <mutex>

namespace WindowTools {

using Concurrency::Task;

namespace {

// Guards handleOpened and handle together, so concurrent first callers open the framework once.
std::mutex handleMutex;
bool handleOpened = false;
void* handle = nullptr;

// The first call opens the framework, which registers its Objective-C classes so that
// NSClassFromString can find them. The flag is set before the attempt, so a failed open is
// remembered too and is not retried until resetForTesting clears it.
bool frameworkAvailable() {
    std::lock_guard lock(handleMutex);
    if (!handleOpened) {
        handleOpened = true;
        handle = Darwin::dlopen(SkyLightUtils::frameworkPath, RTLD_LAZY);
    }
    return handle != nullptr;
}

// A bridged operation class with "alloc", its initialiser and "performWithWMBridgeDelegate"; nothing when any
// of them is missing.
struct Operation {
    IMP alloc;
    IMP initialiser;
    IMP perform;
    Class cls = nullptr;

    // Looks alloc up as a class method and the other two as instance methods, because the runtime
    // keeps the two kinds apart. All three must exist before an Operation does, so make and its
    // callers invoke them without checking again.
    static std::optional<Operation> find(const char* className, const char* initialiserName) {
        Class cls = NSClassFromString(className);
        if (cls == nullptr) {
            return std::nullopt;
        }
        IMP alloc = method_getImplementation(class_getClassMethod(cls, NSSelectorFromString("alloc")));
        IMP initialiser = method_getImplementation(class_getInstanceMethod(cls, NSSelectorFromString(initialiserName)));
        IMP perform =
            method_getImplementation(class_getInstanceMethod(cls, NSSelectorFromString("performWithWMBridgeDelegate")));
        if (!alloc || !initialiser || !perform) {
            return std::nullopt;
        }
        return Operation{alloc, initialiser, perform, cls};
    }

    // The initialised operation, or no object.
    id make(const std::vector<std::any>& arguments) const {
        // The class itself is the receiver of alloc, and the allocated object is the receiver of
        // the initialiser.
        id allocated = objc_objectFromAny(alloc(std::any(cls), {}));
        if (!allocated) {
            return nullptr;
        }
        // The initialiser's answer is used, not the allocated object, as an Objective-C
        // initialiser may return a different object or nil.
        return objc_objectFromAny(initialiser(std::any(allocated), arguments));
    }
};

bool screenConnected(const std::string& displayIdentifier) {
    auto screens = NSScreen::screens();
    // The parameter hides the function of the same name, hence the qualified call.
    return std::any_of(screens.begin(), screens.end(),
                       [&](const auto& screen) { return WindowTools::displayIdentifier(*screen) == displayIdentifier; });
}

// The pointer reaches into the caller's list, so that list must stay alive and unchanged while it
// is used. Null when no entry has the identifier.
const DisplaySpaces* entryOf(const std::vector<DisplaySpaces>& list, const std::string& displayIdentifier) {
    for (const auto& entry : list) {
        if (entry.displayIdentifier == displayIdentifier) {
            return &entry;
        }
    }
    return nullptr;
}

// Only type 0 counts, so full-screen desktops neither satisfy nor disturb the count comparisons
// made by the tasks.
long ordinaryCount(const DisplaySpaces& entry) {
    return std::count_if(entry.spaces.begin(), entry.spaces.end(), [](const auto& space) { return space.type == 0; });
}

// Searches every display, since a desktop may be listed on another one than the caller asked
// about.
bool listed(const std::vector<DisplaySpaces>& list, std::uint64_t number) {
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) {
        return std::any_of(entry.spaces.begin(), entry.spaces.end(),
                           [&](const auto& space) { return space.id64 == number; });
    });
}

// Forces a new read through the shared cache, as a list stored earlier could still show the state
// before the change.
std::vector<DisplaySpaces> freshList() { return DisplaySpacesCache::shared().refreshNow(); }

// Cancellation is checked after the sleep, so a task cancelled while waiting throws before the
// next read.
Task<void> pause() {
    co_await Concurrency::sleep(SkyLightDesktopSpaceBridge::pollInterval);
    Concurrency::checkCancellation();
}

} // namespace

std::optional<std::uint64_t> SkyLightDesktopSpaceBridge::createSpace() {
    auto operation = frameworkAvailable() ? Operation::find("SLSBridgedSpaceCreateOperation", "initWithOptions:values:")
                                          : std::nullopt;
    if (!operation) {
        CoreSupport::Logger::debug("Workspace bridge add space unavailable");
        return std::nullopt;
    }
    // Fills options: with 0 and values: with an empty dictionary. The 64-bit type is spelled out
    // because std::any keeps the exact type, and a plain 0 would travel as an int.
    id made = operation->make({std::any(std::uint64_t{0}), std::any(CFValue::Dictionary{})});
    if (!made) {
        return std::nullopt;
    }
    id answer = objc_objectFromAny(operation->perform(std::any(made), {}));
    if (!answer) {
        return std::nullopt;
    }
    // The getter is looked up on the answer's own class, so no class name has to be known for it.
    IMP spaceID = method_getImplementation(class_getInstanceMethod(object_getClass(answer), NSSelectorFromString("spaceID")));
    if (!spaceID) {
        return std::nullopt;
    }
    auto value = spaceID(std::any(answer), {});
    // The pointer form of any_cast gives null instead of throwing when the value is not exactly a
    // std::uint64_t.
    const auto* number = std::any_cast<std::uint64_t>(&value);
    return number ? std::optional<std::uint64_t>(*number) : std::nullopt;
}

bool SkyLightDesktopSpaceBridge::destroySpace(std::uint64_t spaceID) {
    auto operation =
        frameworkAvailable() ? Operation::find("SLSBridgedSpaceDestroyOperation", "initWithSpaceID:") : std::nullopt;
    if (!operation) {
        CoreSupport::Logger::debug("Workspace bridge remove space unavailable");
        return false;
    }
    id made = operation->make({std::any(spaceID)});
    if (!made) {
        return false;
    }
    // The operation's answer is not examined, so true means only that it was run. Whether the
    // desktop went away is for removeDesktopSpace to find out from the lists.
    operation->perform(std::any(made), {});
    return true;
}

bool SkyLightDesktopSpaceBridge::moveSpace(std::uint64_t spaceID, const std::string& displayIdentifier,
                                           std::uint32_t index) {
    auto operation = Operation::find("SLSBridgedMoveManagedSpaceToDisplayIndexOperation",
                                     "initWithSpaceID:displayIdentifier:index:");
    if (!operation) {
        return false;
    }
    id made = operation->make({std::any(spaceID), std::any(displayIdentifier), std::any(index)});
    if (!made) {
        return false;
    }
    // As with the destroy operation, true says that the move was sent, not that it took effect.
    operation->perform(std::any(made), {});
    return true;
}

Task<std::optional<DisplaySpace>> SkyLightDesktopSpaceBridge::createDesktopSpace(std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    Concurrency::checkCancellation();
    auto before = freshList();
    const auto* entry = entryOf(before, displayIdentifier);
    if (!entry || !screenConnected(displayIdentifier)) {
        co_return std::nullopt;
    }
    long beforeCount = ordinaryCount(*entry);
    auto created = createSpace();
    // Zero is no usable number, and a number that was listed before the call could not be told
    // apart from an old desktop during verification.
    if (!created || *created == 0 || listed(before, *created)) {
        co_return std::nullopt;
    }
    std::uint64_t number = *created;
    auto deadline = Concurrency::ContinuousClock::now() + verificationTimeout;
    bool moved = false;
    Concurrency::checkCancellation();
    // Each round reads first and looks at the deadline last, so the state is checked at least
    // once, and once more after the final sleep. Pauses of 100 ms within 4 s allow about 40
    // rounds, fewer as the reads take time.
    while (true) {
        if (!screenConnected(displayIdentifier)) {
            co_return std::nullopt;
        }
        auto list = freshList();
        const auto* target = entryOf(list, displayIdentifier);
        if (!target) {
            co_return std::nullopt;
        }
        for (const auto& space : target->spaces) {
            if (space.id64 == number && space.type == 0) {
                // Being listed is not enough: with 2 ordinary desktops before, the target must now
                // show at least 3. Otherwise the search ends here and the loop goes on waiting.
                if (ordinaryCount(*target) > beforeCount) {
                    co_return space;
                }
                break;
            }
        }
        // The move is sent at most once, and only after some display lists the new desktop as
        // ordinary. If the target lists three desktops and the new one is elsewhere, the position
        // is 3, just past the last index 2.
        if (!moved && std::any_of(list.begin(), list.end(), [&](const auto& display) {
                return std::any_of(display.spaces.begin(), display.spaces.end(),
                                   [&](const auto& space) { return space.id64 == number && space.type == 0; });
            })) {
            // Wherever it showed up, it goes last on the target display, behind its full-screen desktops.
            auto position = static_cast<std::uint32_t>(target->spaces.size());
            if (!moveSpace(number, displayIdentifier, position)) {
                CoreSupport::Logger::debug("Workspace bridge add space failed: cannot move created desktop", number,
                                           displayIdentifier);
                co_return std::nullopt;
            }
            moved = true;
        }
        if (Concurrency::ContinuousClock::now() >= deadline) {
            // Whatever the window server made stays where it is: it may already be the desktop the user sees.
            CoreSupport::Logger::debug("Workspace bridge add space failed: managed desktop did not appear", number,
                                       displayIdentifier);
            co_return std::nullopt;
        }
        co_await pause();
    }
}

Task<bool> SkyLightDesktopSpaceBridge::createDesktopSpaceOnMain(std::string displayIdentifier) {
    auto space = co_await createDesktopSpace(std::move(displayIdentifier));
    co_return space.has_value();
}

Task<std::optional<DisplaySpace>> SkyLightDesktopSpaceBridge::createDesktopSpaceAsync(std::string displayIdentifier) {
    auto space = co_await createDesktopSpace(std::move(displayIdentifier));
    co_return space;
}

Task<bool> SkyLightDesktopSpaceBridge::removeDesktopSpace(std::uint64_t spaceID, std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    Concurrency::checkCancellation();
    auto before = freshList();
    if (spaceID == 0 || !screenConnected(displayIdentifier)) {
        co_return false;
    }
    const auto* entry = entryOf(before, displayIdentifier);
    // The desktop must be an ordinary one on the named display; the same number on another display
    // is refused.
    if (!entry || std::none_of(entry->spaces.begin(), entry->spaces.end(),
                               [&](const auto& space) { return space.id64 == spaceID && space.type == 0; })) {
        co_return false;
    }
    long beforeCount = ordinaryCount(*entry);
    // The count is tested first, so destroySpace is not even called for a last ordinary desktop.
    if (beforeCount <= 1 || !destroySpace(spaceID)) {
        co_return false;
    }
    auto deadline = Concurrency::ContinuousClock::now() + verificationTimeout;
    Concurrency::checkCancellation();
    while (true) {
        if (!screenConnected(displayIdentifier)) {
            co_return false;
        }
        auto list = freshList();
        const auto* target = entryOf(list, displayIdentifier);
        if (!target) {
            co_return false;
        }
        long afterCount = ordinaryCount(*target);
        // The number must be gone from every display, and the count must have dropped without
        // reaching zero: from 3, a count of 2 or 1 passes. At least two desktops existed before,
        // so a count of zero is not taken as proof of the removal.
        if (!listed(list, spaceID) && afterCount != 0 && afterCount < beforeCount) {
            co_return true;
        }
        if (Concurrency::ContinuousClock::now() >= deadline) {
            CoreSupport::Logger::debug("Workspace bridge remove space failed: managed desktop did not disappear",
                                       spaceID, displayIdentifier);
            co_return false;
        }
        co_await pause();
    }
}

Task<bool> SkyLightDesktopSpaceBridge::moveDesktopSpace(std::uint64_t spaceID, std::string spaceUUID,
                                                        std::string toDisplayIdentifier, std::int64_t index) {
    co_await Concurrency::MainActor::hop();
    Concurrency::checkCancellation();
    auto list = decodeManagedDisplaySpaces();
    const DisplaySpaces* source = nullptr;
    for (const auto& display : list) {
        for (const auto& space : display.spaces) {
            // Number and UUID must both match, so a caller holding outdated details of a desktop
            // moves nothing. The pointer stays valid because list is not changed afterwards.
            if (!source && space.id64 == spaceID && space.uuid() == spaceUUID && space.type == 0) {
                source = &display;
            }
        }
    }
    const auto* target = entryOf(list, toDisplayIdentifier);
    if (!source || !target || !screenConnected(toDisplayIdentifier)) {
        co_return false;
    }
    auto keysOf = [](const DisplaySpaces& display) {
        std::vector<std::string> keys;
        for (const auto& space : display.spaces) {
            keys.push_back(space.uuid());
        }
        return keys;
    };
    // The order expected after the move, built without the moved desktop, so index counts places
    // among the others. With A, B, C on the target, moving A to index 1 gives B, A, C; index 2
    // gives B, C, A, and index 3 is refused.
    std::vector<std::string> desired;
    for (const auto& space : target->spaces) {
        if (space.id64 != spaceID) {
            desired.push_back(space.uuid());
        }
    }
    // The upper bound is the largest 32-bit unsigned value, which keeps the later cast for
    // moveSpace lossless.
    if (index < 0 || index > 4294967295LL || static_cast<std::size_t>(index) > desired.size()) {
        co_return false;
    }
    desired.insert(desired.begin() + index, spaceUUID);
    // Within one display, an order that already holds succeeds without calling the window server.
    // Between displays, the source must keep at least one ordinary desktop.
    if (source->displayIdentifier == target->displayIdentifier) {
        if (keysOf(*target) == desired) {
            co_return true;
        }
    } else if (ordinaryCount(*source) <= 1) {
        co_return false;
    }
    if (!moveSpace(spaceID, toDisplayIdentifier, static_cast<std::uint32_t>(index))) {
        co_return false;
    }
    auto deadline = Concurrency::ContinuousClock::now() + verificationTimeout;
    while (true) {
        Concurrency::checkCancellation();
        auto fresh = decodeManagedDisplaySpaces();
        const auto* entry = entryOf(fresh, toDisplayIdentifier);
        if (!screenConnected(toDisplayIdentifier) || !entry) {
            co_return false;
        }
        bool holds = std::any_of(entry->spaces.begin(), entry->spaces.end(), [&](const auto& space) {
            return space.id64 == spaceID && space.uuid() == spaceUUID && space.type == 0;
        });
        // The whole order must match, full-screen desktops included, so another desktop appearing
        // on or leaving the target meanwhile keeps this false until the deadline.
        if (holds && keysOf(*entry) == desired) {
            co_return true;
        }
        if (Concurrency::ContinuousClock::now() >= deadline) {
            co_return false;
        }
        co_await Concurrency::sleep(pollInterval);
    }
}

// The handle is dropped without being closed; the next frameworkAvailable call opens the framework
// anew.
void SkyLightDesktopSpaceBridge::resetForTesting() {
    std::lock_guard lock(handleMutex);
    handleOpened = false;
    handle = nullptr;
}

} // namespace WindowTools
