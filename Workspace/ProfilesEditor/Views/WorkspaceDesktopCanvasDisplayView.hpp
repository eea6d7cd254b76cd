#pragma once

#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSAlert;
class QHBoxLayout;
class QToolButton;

namespace Utils {
class AutoScrollbarScrollView;
}

namespace Workspace {

class WorkspaceStore;

// A layout of the profile with its number (its place in `bindings`, from 1).
struct WorkspaceNumberedBinding {
    long long number = 0;
    WorkspaceBinding binding;
};

// One display of the edited profile on the canvas: a header naming it, a dashed separator and a scrolling strip
// of its desktops' cards with an "Add Desktop" button. It adds, removes and deletes through the profile binding
// (one write each), opens the add-layouts sheet for a desktop and places the captured layout on it, and flashes
// that layout's card once the sheet has closed. Main thread.
class WorkspaceDesktopCanvasDisplayView final : public QWidget {
public:
    struct Fields {
        SwiftUI::Binding<WorkspaceProfile> profile = SwiftUI::Binding<WorkspaceProfile>::constant({});
        std::optional<Foundation::UUID> selectionID;
        std::shared_ptr<WorkspaceStore> store;
        WorkspaceDisplaySnapshot display;
        std::vector<TargetDesktop> desktops;
        std::map<Foundation::UUID, WorkspaceNumberedBinding> bindingsByID;
        std::map<Foundation::UUID, Foundation::UUID> bindingIDsByDesktop;
        bool isConnected = false;
        bool isEditable = false;
        std::optional<WorkspaceCanvasDragContext> dragContext;
        std::function<void(std::optional<Foundation::UUID>)> previewLayout;
        // Opens one undo step for an action that writes more than once (the sheet's capture, then the
        // placement); the step ends when the returned token goes. None: every write is its own step.
        std::function<std::shared_ptr<void>()> beginEditGroup;
    };

    static constexpr int maximumRegularDesktops = 16;

    explicit WorkspaceDesktopCanvasDisplayView(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceDesktopCanvasDisplayView() override;

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);
    void setDisplayScale(double scale);

    // The header's name: the display's resolved name, else its identifier.
    std::string displayName() const;
    // Each desktop's number among the desktops of its kind, from 1.
    long long desktopNumber(const TargetDesktop& desktop) const;
    // The fields a desktop's card gets.
    WorkspaceDesktopCanvasCell::Fields cellFields(const TargetDesktop& desktop) const;

    // MARK: Operations
    void deleteDisplayTapped();
    void addDesktopTapped();
    void removeDesktop(const TargetDesktop& desktop);
    void showAddLayouts(const TargetDesktop& desktop);
    void placeAddedLayouts(const TargetDesktop& desktop, const std::vector<Foundation::UUID>& layoutIDs);
    void promotePendingFlash();

    // MARK: State
    bool isDeleteConfirmationPresented() const { return isDeleteConfirmationPresented_; }
    // The delete alert's title and message; its buttons answer through `answerDeleteConfirmation`.
    std::string deleteConfirmationTitle() const;
    static std::string deleteConfirmationMessage();
    void answerDeleteConfirmation(bool remove);
    const std::shared_ptr<NSAlert>& deleteAlert() const { return deleteAlert_; }
    const std::optional<TargetDesktop>& addingLayoutsDesktop() const { return addingLayoutsDesktop_; }
    const std::optional<Foundation::UUID>& pendingFlashLayoutID() const { return pendingFlashLayoutID_; }
    const std::optional<Foundation::UUID>& flashingLayoutID() const { return flashingLayoutID_; }
    // How often the strip was scrolled to the Add Desktop button (at once, then again 0.1 s later).
    int addDesktopScrollCount() const { return addDesktopScrollCount_; }

    // MARK: Parts
    std::vector<WorkspaceDesktopCanvasCell*> cells() const;
    WorkspaceDesktopCanvasCell* cell(const Foundation::UUID& desktopID) const;
    QToolButton* addDesktopButton() const { return addDesktopButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    Utils::AutoScrollbarScrollView* strip() const { return strip_; }
    QRectF headerRect() const;
    // The header's name as drawn now: one line, cut in the middle when the row is too narrow for it.
    QString shownDisplayName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild(bool desktopsGrew);
    void writeProfile(const WorkspaceProfile& profile);
    void scrollToAddDesktop();
    SwiftUI::Binding<WorkspaceProfile> sheetProfileBinding();

    Fields fields_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    double displayScale_ = 2;
    bool isDeleteConfirmationPresented_ = false;
    std::optional<TargetDesktop> addingLayoutsDesktop_;
    std::optional<Foundation::UUID> pendingFlashLayoutID_;
    std::optional<Foundation::UUID> flashingLayoutID_;
    std::shared_ptr<NSAlert> deleteAlert_;
    std::shared_ptr<void> sheetEditGroup_;
    int addDesktopScrollCount_ = 0;

    QToolButton* deleteButton_ = nullptr;
    Utils::AutoScrollbarScrollView* strip_ = nullptr;
    QWidget* stripContent_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    QWidget* addDesktopHolder_ = nullptr;
    QToolButton* addDesktopButton_ = nullptr;
    std::map<Foundation::UUID, QPointer<WorkspaceDesktopCanvasCell>> cells_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
