#include "Workspace/ProfilesEditor/WorkspaceLayoutContextMenu.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/Foundation/Files/FileManager.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"

#include <algorithm>

namespace Workspace {

namespace {

using Entry = WorkspaceLayoutMenuEntry;

std::string layoutMenuText(std::string_view key) { return WorkspaceResourceBundle::localizedString(key); }

// Main thread only, like the menus.
std::optional<SwiftUI::Spring> layoutMenuAnimation;

// Writes `profile` with the move animation as the write's animation.
void writeAnimated(const SwiftUI::Binding<WorkspaceProfile>& binding, WorkspaceProfile profile) {
    const auto outer = std::exchange(layoutMenuAnimation, WorkspaceLayoutContextMenu::moveSpring);
    try {
        binding.set(std::move(profile));
    } catch (...) {
        layoutMenuAnimation = outer;
        throw;
    }
    layoutMenuAnimation = outer;
}

std::string layoutApplicationName(const WindowTools::ApplicationInfo& application) {
    if (!application.localizedName.empty()) {
        return application.localizedName;
    }
    if (!application.bundleURL) {
        return layoutMenuText("Unknown application");
    }
    return Foundation::FileManager::defaultManager().displayName(application.bundleURL->path());
}

std::vector<std::string> distinctApplicationNames(const WorkspaceBinding& binding) {
    std::vector<std::string> names;
    for (const auto& window : binding.windows) {
        auto name = layoutApplicationName(window.appInfo);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::string joinedLayoutLines(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += lines[i];
    }
    return text;
}

Entry deleteEntry(std::function<void()> action) {
    return Entry::button(layoutMenuText("Delete..."), "trash", true, true, std::move(action));
}

} // namespace

WorkspaceLayoutContextMenu::WorkspaceLayoutContextMenu(SwiftUI::Binding<WorkspaceProfile> profile,
                                                       std::set<Foundation::UUID> bindingIDs,
                                                       std::function<void()> updateLayout)
    : profile_(std::move(profile)), bindingIDs_(std::move(bindingIDs)), updateLayout_(std::move(updateLayout)) {}

std::vector<WorkspaceLayoutMenuEntry> WorkspaceLayoutContextMenu::entries() {
    if (bindingIDs_.empty()) {
        return {};
    }
    if (bindingIDs_.size() > 1) {
        return {deleteEntry([this] { requestDelete(); })};
    }
    const auto& bindingID = *bindingIDs_.begin();
    std::vector<Entry> entries;
    auto profile = profile_.get();
    auto binding = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                [&](const WorkspaceBinding& candidate) { return candidate.id == bindingID; });
    if (updateLayout_ && profile.targetDesktop(bindingID) && binding != profile.bindings.end() &&
        !binding->windows.empty()) {
        entries.push_back(Entry::button(layoutMenuText("Update..."), "arrow.clockwise", true, false, updateLayout_));
        entries.push_back(Entry::divider());
    }
    auto moveEntries = moveMenuEntries(bindingID);
    entries.insert(entries.end(), moveEntries.begin(), moveEntries.end());
    return entries;
}

std::vector<WorkspaceLayoutMenuEntry> WorkspaceLayoutContextMenu::moveMenuEntries(const Foundation::UUID& bindingID) {
    auto profile = profile_.get();
    auto current = profile.targetDesktop(bindingID);
    auto binding = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                [&](const WorkspaceBinding& candidate) { return candidate.id == bindingID; });
    bool fullScreenLayout = binding != profile.bindings.end() && binding->isFullScreen();

    auto moveTo = Entry::titled(Entry::Kind::submenu, layoutMenuText("Move To"));
    for (const auto& display : profile.displays) {
        std::vector<TargetDesktop> listed;
        std::copy_if(display.desktops.begin(), display.desktops.end(), std::back_inserter(listed),
                     [&](const TargetDesktop& desktop) { return desktop.isFullScreen == fullScreenLayout; });
        if (listed.empty()) {
            continue;
        }
        moveTo.children.push_back(
            Entry::titled(Entry::Kind::sectionHeader,
                          display.display.resolvedName().value_or(display.display.displayIdentifier)));
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto& desktop = listed[i];
            auto number = static_cast<long long>(i + 1);
            std::string title = !desktop.isFullScreen
                                    ? WorkspaceResourceBundle::localizedFormat("Desktop %lld", {number})
                                : listed.size() == 1 ? layoutMenuText("Full Screen")
                                                     : WorkspaceResourceBundle::localizedFormat("Full Screen %lld", {number});
            auto binding = profile_;
            auto desktopID = desktop.id;
            moveTo.children.push_back(Entry::button(std::move(title), "", !(current && current->id == desktop.id), false,
                                                    [binding, bindingID, desktopID] {
                                                auto edited = binding.get();
                                                edited.moveBinding(bindingID, desktopID);
                                                writeAnimated(binding, std::move(edited));
                                                    }));
        }
    }
    std::vector<Entry> entries{std::move(moveTo), Entry::divider()};
    if (current) {
        auto binding = profile_;
        entries.push_back(Entry::button(layoutMenuText("Unassign"), "", true, false, [binding, bindingID] {
                                    auto edited = binding.get();
                                    edited.unassignBinding(bindingID, std::nullopt);
                                    writeAnimated(binding, std::move(edited));
                                }));
    }
    entries.push_back(deleteEntry([this] { requestDelete(); }));
    return entries;
}

std::optional<SwiftUI::Spring> WorkspaceLayoutContextMenu::currentAnimation() { return layoutMenuAnimation; }

void WorkspaceLayoutContextMenu::requestDelete() {
    *pendingDeleteBindingIDs_ = bindingIDs_;
    *isDeleteConfirmationPresented_ = true;
}

std::vector<WorkspaceBinding> WorkspaceLayoutContextMenu::pendingDeleteBindings() const {
    std::vector<WorkspaceBinding> pending;
    for (const auto& binding : profile_.get().bindings) {
        if (pendingDeleteBindingIDs_->contains(binding.id)) {
            pending.push_back(binding);
        }
    }
    return pending;
}

std::string WorkspaceLayoutContextMenu::deleteConfirmationTitle() const {
    return layoutMenuText(pendingDeleteBindings().size() < 2 ? "Delete layout?" : "Delete layouts?");
}

std::string WorkspaceLayoutContextMenu::deleteConfirmationMessage() const {
    auto pending = pendingDeleteBindings();
    if (pending.empty()) {
        return {};
    }
    if (pending.size() == 1) {
        return joinedLayoutLines(distinctApplicationNames(pending.front()), "\n");
    }
    std::vector<std::string> lines;
    for (const auto& binding : pending) {
        std::vector<WindowTools::ApplicationInfo> applications;
        for (const auto& window : binding.windows) {
            applications.push_back(window.appInfo);
        }
        auto classification = WindowTools::AppClassifier::classify(applications);
        lines.push_back(classification ? WindowTools::AppClassifier::localizedName(*classification)
                                       : joinedLayoutLines(distinctApplicationNames(binding), ", "));
    }
    return joinedLayoutLines(lines, "\n");
}

void WorkspaceLayoutContextMenu::confirmPendingDelete() {
    auto pending = pendingDeleteBindings();
    if (pending.empty()) {
        return;
    }
    // One write for the whole deletion, so it is one undo step and no state in between (layouts gone,
    // relationships still naming them) can be stored.
    auto profile = profile_.get();
    std::erase_if(profile.bindings,
                  [&](const WorkspaceBinding& binding) { return pendingDeleteBindingIDs_->contains(binding.id); });
    std::erase_if(profile.bindingRelationships, [&](const BindingRelationship& relationship) {
        return pendingDeleteBindingIDs_->contains(relationship.bindingID);
    });
    if (profile.focusWindowID) {
        bool deletedFocus = std::any_of(pending.begin(), pending.end(), [&](const WorkspaceBinding& binding) {
            return std::any_of(binding.windows.begin(), binding.windows.end(),
                               [&](const AXWindowSnapshot& window) { return window.uuid == *profile.focusWindowID; });
        });
        if (deletedFocus) {
            profile.focusWindowID.reset();
        }
    }
    profile_.set(std::move(profile));
}

} // namespace Workspace
