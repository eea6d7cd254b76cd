#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// One entry of a layout menu as the views draw it.
struct WorkspaceLayoutMenuEntry {
    enum class Kind { button, divider, submenu, sectionHeader };

    Kind kind = Kind::button;
    std::string title;
    // A system symbol drawn before the title; empty for none.
    std::string symbol;
    bool isEnabled = true;
    // Drawn in red, with the destructive role.
    bool isDestructive = false;
    std::vector<WorkspaceLayoutMenuEntry> children;
    std::function<void()> action;

    static WorkspaceLayoutMenuEntry button(std::string title, std::string symbol, bool isEnabled, bool isDestructive,
                                           std::function<void()> action) {
        WorkspaceLayoutMenuEntry entry;
        entry.title = std::move(title);
        entry.symbol = std::move(symbol);
        entry.isEnabled = isEnabled;
        entry.isDestructive = isDestructive;
        entry.action = std::move(action);
        return entry;
    }
    static WorkspaceLayoutMenuEntry titled(Kind kind, std::string title) {
        WorkspaceLayoutMenuEntry entry;
        entry.kind = kind;
        entry.title = std::move(title);
        return entry;
    }
    static WorkspaceLayoutMenuEntry divider() { return titled(Kind::divider, {}); }
};

// The context menu of layout tiles: for one layout, "Update...", "Move To" a desktop of the profile, "Unassign" and
// "Delete..."; for a selection, "Delete..." alone. It edits the profile only through the binding, each action in
// one write, and owns the confirmation of a deletion. Main thread.
class WorkspaceLayoutContextMenu {
public:
    WorkspaceLayoutContextMenu(SwiftUI::Binding<WorkspaceProfile> profile, std::set<Foundation::UUID> bindingIDs,
                               std::function<void()> updateLayout = {});

    // "Move To" and "Unassign" write inside this animation, as a drop does: the views the write reaches move the
    // layouts on it.
    static constexpr SwiftUI::Spring moveSpring{0.25, 0.85, 0};
    // The animation of the write being made now (while one of those entries writes), else none.
    static std::optional<SwiftUI::Spring> currentAnimation();

    std::vector<WorkspaceLayoutMenuEntry> entries();
    // The entries of the single layout's part: "Move To", a divider, "Unassign" and "Delete...".
    std::vector<WorkspaceLayoutMenuEntry> moveMenuEntries(const Foundation::UUID& bindingID);

    void requestDelete();
    bool isDeleteConfirmationPresented() const { return *isDeleteConfirmationPresented_; }
    // Either button of the alert.
    void dismissDeleteConfirmation() { *isDeleteConfirmationPresented_ = false; }
    std::vector<WorkspaceBinding> pendingDeleteBindings() const;
    std::string deleteConfirmationTitle() const;
    std::string deleteConfirmationMessage() const;
    // Removes the pending layouts, their relationships and a focus window among their windows in one write.
    void confirmPendingDelete();

private:
    SwiftUI::Binding<WorkspaceProfile> profile_;
    std::set<Foundation::UUID> bindingIDs_;
    std::function<void()> updateLayout_;
    // View-local state, shared by the menu's actions.
    std::shared_ptr<bool> isDeleteConfirmationPresented_ = std::make_shared<bool>(false);
    std::shared_ptr<std::set<Foundation::UUID>> pendingDeleteBindingIDs_ = std::make_shared<std::set<Foundation::UUID>>();
};

} // namespace Workspace
