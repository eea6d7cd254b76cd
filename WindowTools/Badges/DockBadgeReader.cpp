/*
 * Turns window registrations into badge labels through a chain of cached links: window to owner
 * process, owner to application, application to Dock item, then one Accessibility call per
 * application. The two public coroutines hop to the reader's own executor and run their isolated
 * counterparts there, so the caches carry no lock. A reading fills in the links it finds missing
 * and keeps the rest. Links hold process identities and not bare pids, so a reused pid does not
 * pass for the process that had it before. Launch and quit notices from the workspace empty the
 * application and Dock item links.
 */
#include "WindowTools/Badges/DockBadgeReader.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/CFURL.hpp"
#include "Platform/Concurrency/ExecutorHop.hpp"
#include "Platform/Darwin/libproc.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace WindowTools {

namespace {

// The process that now runs under the identity's pid is that launch.
bool isAlive(const PIDProcessIdentity& identity) { return processIdentity(identity.pid) == identity; }

// Takes the parent from the kernel's BSD info of the process. The call returns the number of bytes
// it filled in, so anything but the full structure size means the process is gone or cannot be
// read, and `info` is not used.
std::optional<std::int32_t> parentPID(std::int32_t pid) {
    proc_bsdinfo info{};
    if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) != PROC_PIDTBSDINFO_SIZE) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(info.pbi_ppid);
}

} // namespace

std::shared_ptr<DockBadgeReader> DockBadgeReader::make() {
    return std::shared_ptr<DockBadgeReader>(new DockBadgeReader());
}

// MARK: - Calls from outside

Concurrency::Task<std::vector<DockBadgeReader::Result>>
DockBadgeReader::readBadges(std::map<CGWindowID, WindowBadgeRegistration> registrations) {
    // Held in the coroutine frame, so the reader outlives the suspension even when the caller
    // drops its last reference meanwhile.
    auto self = shared_from_this();
    auto reading = Concurrency::runOn(self->executor_, self->readIsolated(std::move(registrations)));
    co_return co_await std::move(reading);
}

Concurrency::Task<void> DockBadgeReader::removeWindow(CGWindowID window, Foundation::UUID registrationID) {
    auto self = shared_from_this();
    auto removal = Concurrency::runOn(self->executor_, self->removeWindowIsolated(window, registrationID));
    co_await std::move(removal);
}

// Owns the map in its own frame while `read` works on a reference to it. `read` has no suspension
// point, so no removal or refresh can run between its steps on the serial executor.
Concurrency::Task<std::vector<DockBadgeReader::Result>>
DockBadgeReader::readIsolated(std::map<CGWindowID, WindowBadgeRegistration> registrations) {
    co_return read(registrations);
}

Concurrency::Task<void> DockBadgeReader::removeWindowIsolated(CGWindowID window, Foundation::UUID registrationID) {
    auto owner = windowOwners_.find(window);
    // A window observed again has a new registration. If a reading already stored the owner under
    // that one, a late removal for the old id finds a different id here and leaves the entry
    // alone.
    if (owner != windowOwners_.end() && owner->second.registrationID == registrationID) {
        windowOwners_.erase(owner);
    }
    co_return;
}

// MARK: - A reading

std::vector<DockBadgeReader::Result>
DockBadgeReader::read(const std::map<CGWindowID, WindowBadgeRegistration>& registrations) {
    // With nothing to read, the reader neither subscribes to the workspace nor contacts the Dock.
    if (Concurrency::isCancelled() || registrations.empty()) {
        return {};
    }
    observeWorkspace();

    // The Dock's element, while the same Dock runs.
    if (!dockElement_ || !dockIdentity_ || !isAlive(*dockIdentity_)) {
        // Reached at the first reading, after the Dock restarted, and while none was found. The
        // old element would address a process that is gone.
        auto docks = NSRunningApplication::runningApplicationsWithBundleIdentifier("com.apple.dock");
        auto identity = docks.empty() ? std::nullopt : processIdentity(docks.front()->processIdentifier());
        dockIdentity_ = identity;
        // Without a Dock both the identity and the element end up empty, so the next reading tries
        // again.
        dockElement_ = identity ? AXUIElementCreateApplication(identity->pid) : nullptr;
        if (dockElement_) {
            // Bounds how long a Dock that does not answer can hold up the executor, and with it
            // the removals waiting there.
            AXUIElementSetMessagingTimeout(dockElement_, messagingTimeout);
        }
        // These elements belong to the previous Dock process and mean nothing to the new one.
        dockItems_.clear();
    }
    if (!dockElement_) {
        return {};
    }

    // The owner process of each window.
    std::unordered_map<PIDProcessIdentity, std::vector<CGWindowID>> groups;
    // Windows are grouped by owner process, so the liveness check and the walk to the application
    // are done once per process, however many windows it has.
    for (const auto& [window, registration] : registrations) {
        if (Concurrency::isCancelled()) {
            return {};
        }
        // The flag can have gone false since the map was made, as all copies of a registration
        // share it.
        if (!registration.isActive()) {
            continue;
        }
        auto owner = windowOwners_.find(window);
        // The entry was found for an earlier observation of this window number, so the owner is
        // looked up afresh.
        if (owner != windowOwners_.end() && owner->second.registrationID != registration.id) {
            windowOwners_.erase(owner);
            owner = windowOwners_.end();
        }
        if (owner == windowOwners_.end()) {
            auto pid = SkyLightUtils::ownerPID(window);
            auto identity = pid ? processIdentity(*pid) : std::nullopt;
            // Nothing is stored for a window whose owner cannot be identified, so the next reading
            // asks again.
            if (!identity) {
                continue;
            }
            owner = windowOwners_.emplace(window, WindowOwner{registration.id, *identity}).first;
        }
        groups[owner->second.identity].push_back(window);
    }
    std::erase_if(groups, [](const auto& group) { return !isAlive(group.first); });
    if (groups.empty()) {
        return {};
    }

    // The running applications, rebuilt when one launched or quit or an owner maps to none that lives.
    bool refresh = applicationsNeedRefresh_;
    // Stops at the first owner that calls for a refresh. An owner with no regular application
    // above it is never stored in the map, so it asks for one at every reading.
    for (auto group = groups.begin(); !refresh && group != groups.end(); ++group) {
        auto application = applicationsByOwner_.find(group->first);
        refresh = application == applicationsByOwner_.end() || !isAlive(application->second);
    }
    if (refresh) {
        refreshApplicationInstances();
    }

    // The windows of each application.
    std::unordered_map<PIDProcessIdentity, std::vector<CGWindowID>> byApplication;
    for (const auto& [owner, windows] : groups) {
        if (Concurrency::isCancelled()) {
            return {};
        }
        // True for a new owner, and for all owners when the refresh above found a changed list and
        // cleared the map.
        if (!applicationsByOwner_.count(owner)) {
            findApplication(owner);
        }
        if (auto application = applicationsByOwner_.find(owner); application != applicationsByOwner_.end()) {
            auto& list = byApplication[application->second];
            // Several owners can lead to one application: if helpers 501 and 502 both descend from
            // application 500, their windows end up in one list and share one label.
            list.insert(list.end(), windows.begin(), windows.end());
        }
    }

    // The Dock's items, enumerated again only when an application has none.
    bool missingItem = std::any_of(byApplication.begin(), byApplication.end(),
                                   [&](const auto& entry) { return !dockItems_.count(entry.first); });
    if (missingItem && !Concurrency::isCancelled()) {
        // An enumeration that could not be finished gives nothing, and the items known so far stay
        // in use. A finished one replaces the whole map, even if it is empty.
        if (auto items = refreshDockItems()) {
            dockItems_ = std::move(*items);
        }
    }

    // One label per application, for all its windows still observed.
    std::vector<Result> results;
    for (const auto& [application, windows] : byApplication) {
        if (Concurrency::isCancelled()) {
            return {};
        }
        std::vector<CGWindowID> kept;
        for (CGWindowID window : windows) {
            auto registration = registrations.find(window);
            // Checked a second time because the Accessibility calls since the grouping may have
            // taken long enough for an observation to end.
            if (registration != registrations.end() && registration->second.isActive()) {
                kept.push_back(window);
            }
        }
        auto item = dockItems_.find(application);
        if (kept.empty() || item == dockItems_.end()) {
            continue;
        }
        CFTypeRef value;
        AXError code = AXUIElementCopyAttributeValue(item->second, "AXStatusLabel", &value);
        // No value and an unsupported attribute are answers too: they yield an absent label, which
        // clears a badge shown earlier. Other errors, such as a timeout, yield no result, so the
        // window keeps the label it has.
        if (code == kAXErrorSuccess || code == kAXErrorNoValue || code == kAXErrorAttributeUnsupported) {
            // `value` is looked at only after a success, and a value that is not a string counts
            // as no label.
            const auto* text = code == kAXErrorSuccess && value ? value->getIf<std::string>() : nullptr;
            auto label = text ? std::optional<std::string>(*text) : std::nullopt;
            for (CGWindowID window : kept) {
                results.push_back(Result{window, label});
            }
        } else if (code == kAXErrorInvalidUIElement) {
            // The item went; the next reading finds it again.
            dockItems_.erase(item);
        }
    }
    return results;
}

// Climbs from the owner through its parents to the first pid listed as a regular application. With
// owner 812, parent 640 and 640 listed, the second step stores 640's identity for 812. When the
// climb fails, nothing is stored.
void DockBadgeReader::findApplication(const PIDProcessIdentity& owner) {
    // Pids 0 and 1 are the kernel and launchd, which belong to no application.
    if (owner.pid < 2) {
        return;
    }
    std::set<std::int32_t> visited;
    // Pids can be reused during the climb, so the parent links may form a loop. The insertion
    // fails on a pid seen before, which ends it.
    for (std::int32_t pid = owner.pid; visited.insert(pid).second;) {
        if (auto application = applicationInstancesByPID_.find(pid); application != applicationInstancesByPID_.end()) {
            applicationsByOwner_[owner] = application->second;
            return;
        }
        auto parent = parentPID(pid);
        if (!parent || *parent < 2) {
            return;
        }
        pid = *parent;
    }
}

// MARK: - Caches

void DockBadgeReader::observeWorkspace() {
    // Each reading that gets this far calls this, but the subscription is made once. It cannot be
    // made in the constructor, where `weak_from_this` is still empty.
    if (!lifecycleCancellables_.empty()) {
        return;
    }
    auto& center = NSWorkspace::sharedWorkspace().notificationCenter();
    // The reader owns the subscription, so a strong reference in the closure would form a cycle
    // and keep the reader alive for good.
    std::weak_ptr<DockBadgeReader> weak = weak_from_this();
    lifecycleCancellables_.push_back(center.publisher(NSWorkspaceDidLaunchApplicationNotification)
                                         .merge(center.publisher(NSWorkspaceDidTerminateApplicationNotification))
                                         .sink([weak](const Foundation::Notification&) {
                                             Concurrency::Task<void>::detached([weak]() -> Concurrency::Task<void> {
                                                 auto reader = weak.lock();
                                                 if (!reader) {
                                                     co_return;
                                                 }
                                                 // The caches may be touched on the executor only,
                                                 // whatever thread the notification came in on.
                                                 co_await Concurrency::hop(reader->executor_);
                                                 reader->markApplicationsForRefresh();
                                             });
                                         }));
}

// `dockItems_` goes as well, because one more or one fewer copy of a bundle changes which item
// belongs to which copy. `applicationInstances_` stays, as the refresh compares the new list with
// it.
void DockBadgeReader::markApplicationsForRefresh() {
    applicationsNeedRefresh_ = true;
    applicationsByOwner_.clear();
    dockItems_.clear();
}

// Lists the regular applications afresh, but replaces the caches only when the list differs, so a
// refresh that finds no change costs no new Dock enumeration. A cancelled call leaves the refresh
// flag as it was.
void DockBadgeReader::refreshApplicationInstances() {
    if (Concurrency::isCancelled()) {
        return;
    }
    std::vector<ApplicationInstance> instances;
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (application->activationPolicy() != NSApplicationActivationPolicy::regular) {
            continue;
        }
        auto bundleURL = application->bundleURL();
        // An application without a bundle URL could not be matched to a Dock item, so it is left
        // out.
        auto identity = bundleURL ? processIdentity(application->processIdentifier()) : std::nullopt;
        if (!identity) {
            continue;
        }
        instances.push_back(ApplicationInstance{*identity, bundleURL->standardized()});
    }
    // Oldest launch first, which the pairing in `refreshDockItems` relies on. The pid breaks ties,
    // so equal sets of applications compare equal below in whatever order the workspace lists
    // them.
    std::sort(instances.begin(), instances.end(), [](const ApplicationInstance& a, const ApplicationInstance& b) {
        return std::tie(a.identity.startTimeSeconds, a.identity.startTimeMicroseconds, a.identity.pid) <
               std::tie(b.identity.startTimeSeconds, b.identity.startTimeMicroseconds, b.identity.pid);
    });
    if (instances != applicationInstances_) {
        applicationInstances_ = std::move(instances);
        applicationInstancesByPID_.clear();
        for (const auto& instance : applicationInstances_) {
            applicationInstancesByPID_[instance.identity.pid] = instance.identity;
        }
        applicationsByOwner_.clear();
        dockItems_.clear();
    }
    applicationsNeedRefresh_ = false;
}

// An absent result means the enumeration was cut short, while an empty map means that no item
// could be paired.
std::optional<std::unordered_map<PIDProcessIdentity, AXUIElementRef>> DockBadgeReader::refreshDockItems() {
    if (Concurrency::isCancelled() || !dockElement_) {
        return std::nullopt;
    }
    auto children = AccessibilityElement::children(dockElement_);
    if (!children) {
        return std::nullopt;
    }
    auto list = std::find_if(children->begin(), children->end(),
                             [](const AXUIElementRef& child) { return AccessibilityElement::role(child) == "AXList"; });
    if (list == children->end()) {
        return std::nullopt;
    }
    // The timeout holds for the one element it is set on, so the list and each item need their
    // own.
    AXUIElementSetMessagingTimeout(*list, messagingTimeout);
    auto items = AccessibilityElement::children(*list);
    if (!items) {
        return std::nullopt;
    }
    std::map<Foundation::URL, std::vector<AXUIElementRef>> itemsByURL;
    for (const auto& item : *items) {
        if (Concurrency::isCancelled()) {
            return std::nullopt;
        }
        AXUIElementSetMessagingTimeout(item, messagingTimeout);
        // Leaves out the Dock's other entries, such as folders and the Trash.
        if (AccessibilityElement::subrole(item) != "AXApplicationDockItem") {
            continue;
        }
        auto url = AccessibilityElement::attributeValue(item, "AXURL");
        auto object = url ? url->object() : nullptr;
        if (auto held = object ? object->object<CFURL>() : nullptr) {
            // Standardized like the instances' URLs, so both sides use the same key. Appending
            // keeps the Dock's order within a bundle.
            itemsByURL[held->url().standardized()].push_back(item);
        }
    }
    // The k-th item of a bundle in Dock order belongs to its k-th oldest copy; no guess when the counts differ.
    std::map<Foundation::URL, std::vector<PIDProcessIdentity>> instancesByURL;
    for (const auto& instance : applicationInstances_) {
        instancesByURL[instance.bundleURL].push_back(instance.identity);
    }
    std::unordered_map<PIDProcessIdentity, AXUIElementRef> result;
    for (const auto& [url, identities] : instancesByURL) {
        auto found = itemsByURL.find(url);
        // With copies launched at 10 s and 40 s and items A and B, A goes to the first and B to
        // the second. With A alone, neither copy gets an item.
        if (found == itemsByURL.end() || found->second.size() != identities.size()) {
            continue;
        }
        for (std::size_t index = 0; index < identities.size(); ++index) {
            result[identities[index]] = found->second[index];
        }
    }
    return result;
}

} // namespace WindowTools
