#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCUResult.hpp"
#include "Workspace/Restore/WorkspaceDesktopLocation.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Workspace {

class WorkspaceStore;

// One live desktop as the create panel and the add-layouts sheet show it: where it is, the display it was captured
// on, its recordable windows (frames made whole and normalised) and the live window behind each of them.
struct WorkspaceCUSpaceSnapshots {
    WorkspaceDesktopLocation space;
    WorkspaceDisplaySnapshot display;
    std::vector<AXWindowSnapshot> windows;
    std::map<Foundation::UUID, CGWindowID> liveWindowIDBySnapshotUUID;

    // The display identifier, "-", the desktop's Space key: what selections hold.
    std::string id() const { return display.displayIdentifier + "-" + space.spaceUUID; }

    friend bool operator==(const WorkspaceCUSpaceSnapshots&, const WorkspaceCUSpaceSnapshots&) = default;
};

// One chosen item: a layout of the profile being updated with the place of its desktop, or a live desktop.
struct WorkspaceCUItem {
    struct Saved {
        WorkspaceBinding binding;
        WorkspaceDesktopLocation location;
        friend bool operator==(const Saved&, const Saved&) = default;
    };
    struct Live {
        WorkspaceCUSpaceSnapshots option;
        friend bool operator==(const Live&, const Live&) = default;
    };
    // A layout's identifier or a live option's identifier.
    using ID = std::variant<Foundation::UUID, std::string>;

    std::variant<Saved, Live> value;

    ID id() const;
    friend bool operator==(const WorkspaceCUItem&, const WorkspaceCUItem&) = default;
};

// The model behind the create panel and the add-layouts sheet: the live desktops of every display (captured again
// every second while a view polls), the layouts of the profile being updated and the user's choice. It never saves
// a profile. Main thread; the tracked values notify only when they really change, so an unchanged capture redraws
// nothing.
class WorkspaceCUViewModel : public std::enable_shared_from_this<WorkspaceCUViewModel> {
public:
    static constexpr auto pollInterval = std::chrono::seconds(1);
    // How far two normalised frame values may lie apart and still count as one place.
    static constexpr double frameMatchTolerance = 0.005;

    static std::shared_ptr<WorkspaceCUViewModel> make(std::shared_ptr<WorkspaceStore> store,
                                                      std::optional<WorkspaceProfile> sourceProfile = std::nullopt);
    WorkspaceCUViewModel(const WorkspaceCUViewModel&) = delete;
    WorkspaceCUViewModel& operator=(const WorkspaceCUViewModel&) = delete;

    const std::shared_ptr<WorkspaceStore>& store() const { return store_; }
    const std::optional<WorkspaceProfile>& sourceProfile() const { return sourceProfile_; }
    const std::vector<WorkspaceBinding>& savedBindings() const { return savedBindings_; }
    bool isUpdating() const { return sourceProfile_.has_value(); }

    // MARK: Tracked state
    const std::vector<WorkspaceCUSpaceSnapshots>& liveOptions() const { return liveOptions_.get(); }
    const std::set<Foundation::UUID>& selectedSavedBindingIDs() const { return selectedSavedBindingIDs_.get(); }
    const std::set<std::string>& selectedLiveOptionIDs() const { return selectedLiveOptionIDs_.get(); }
    const std::set<std::string>& missingLiveOptionIDs() const { return missingLiveOptionIDs_.get(); }
    // Untracked: every option identifier a capture reported in create mode.
    const std::set<std::string>& initializedOptionIDs() const { return initializedOptionIDs_; }

    // MARK: Choosing
    void toggleLiveOption(const std::string& optionID);
    std::vector<WorkspaceCUSpaceSnapshots> selectedLiveOptions() const;
    std::vector<WorkspaceBinding> selectedSavedBindings() const;
    std::vector<WorkspaceCUItem> selectedItems() const;
    bool canContinue() const;
    // The failure that stops a save, or nothing when the choice may be recorded.
    std::optional<WorkspaceCUResult> buildResult() const;

    // MARK: Capturing
    void applySnapshots(std::vector<WorkspaceCUSpaceSnapshots> snapshots);
    Concurrency::Task<void> refresh();
    // Captures every `pollInterval` after the previous capture ended, until the calling task is cancelled.
    Concurrency::Task<void> poll(bool refreshFirst);
    // The live desktops of every connected display, with their recordable windows (WorkspaceCUViewModel+LiveCapture).
    Concurrency::Task<std::vector<WorkspaceCUSpaceSnapshots>> captureLiveSpaceSnapshots() const;
    static bool isRecordable(const AXLiveWindowSnapshot& window, bool onFullScreenDesktop);

    // MARK: New layouts (WorkspaceCUViewModel+NewLayouts)
    std::vector<WorkspaceCUSpaceSnapshots> newLiveOptions(const WorkspaceProfile& profile) const;
    static bool liveOption(const WorkspaceCUSpaceSnapshots& option, const WorkspaceBinding& binding);
    // Records the chosen desktops as new layouts at the end of `profile`; nothing (profile and registry untouched)
    // on any failure or when the calling task was cancelled meanwhile.
    Concurrency::Task<std::optional<std::vector<Foundation::UUID>>> addLayouts(std::set<std::string> optionIDs,
                                                                               WorkspaceProfile& profile);

    static const std::string& selectSpaceMessageKey();
    static const std::string& spaceChangedMessageKey();

private:
    WorkspaceCUViewModel(std::shared_ptr<WorkspaceStore> store, std::optional<WorkspaceProfile> sourceProfile);

    template <class T> void assignIfChanged(Observation::Observed<T>& field, T value) {
        if (!(field.get() == value)) {
            field.set(std::move(value));
        }
    }
    WorkspaceDesktopLocation savedLocation(const WorkspaceBinding& binding) const;
    // The desktop is still where the capture saw it (display and kind).
    static bool isStillInPlace(const WorkspaceCUSpaceSnapshots& option);

    std::shared_ptr<WorkspaceStore> store_;
    std::optional<WorkspaceProfile> sourceProfile_;
    std::vector<WorkspaceBinding> savedBindings_;
    mutable Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::vector<WorkspaceCUSpaceSnapshots>> liveOptions_{registrar_, {}};
    Observation::Observed<std::set<Foundation::UUID>> selectedSavedBindingIDs_{registrar_, {}};
    Observation::Observed<std::set<std::string>> selectedLiveOptionIDs_{registrar_, {}};
    Observation::Observed<std::set<std::string>> missingLiveOptionIDs_{registrar_, {}};
    std::set<std::string> initializedOptionIDs_;
};

} // namespace Workspace
