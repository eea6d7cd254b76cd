#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utils {
class ShortcutFriendlyTextFieldHost;
}

namespace Workspace {

class WSSFSymbolPicker;

// The toolbar's name item: the profile's symbol button and its name as an inline field. A click starts a rename,
// Return keeps the typed name and Escape restores the name the rename began with. Every keystroke is written into
// the profile binding; nothing is trimmed or checked here. Main thread.
class WorkspaceProfileNameEditView final : public QWidget {
public:
    explicit WorkspaceProfileNameEditView(SwiftUI::Binding<WorkspaceProfile> profile, QWidget* parent = nullptr);
    ~WorkspaceProfileNameEditView() override;

    // The profile's own colour, else its default colour.
    static std::optional<SwiftUI::Color> effectiveColor(const WorkspaceProfile& profile);
    // The default colour alone, when there is one.
    static std::vector<SwiftUI::Color> candidateColors(const WorkspaceProfile& profile);

    // The binding's owner changed the profile: show it (another profile ends a rename without restoring).
    void reload();

    bool nameHovered() const { return *nameHovered_; }
    bool nameFocused() const { return *nameFocused_; }
    const std::string& nameBeforeRename() const { return *nameBeforeRename_; }
    void setNameFocused(bool focused);

    WSSFSymbolPicker* symbolButton() const;
    Utils::ShortcutFriendlyTextFieldHost* nameField() const { return nameField_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildSymbolButton();
    void refreshField();

    SwiftUI::Binding<WorkspaceProfile> profile_;
    std::shared_ptr<bool> nameHovered_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> nameFocused_ = std::make_shared<bool>(false);
    std::shared_ptr<std::string> nameBeforeRename_ = std::make_shared<std::string>();
    std::optional<Foundation::UUID> shownProfileID_;
    std::vector<SwiftUI::Color> shownCandidates_;
    QPointer<WSSFSymbolPicker> symbolButton_;
    Utils::ShortcutFriendlyTextFieldHost* nameField_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
