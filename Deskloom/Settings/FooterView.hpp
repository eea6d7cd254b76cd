#pragma once

#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace Utils {
class HoverViewModifier;
}

namespace Deskloom {

class DeskloomPreferenceSidebarItem;
class SidebarButtonLabel;

// The collapsible "Preferences" section under the Manage Workspaces window's sidebar: a header that opens the
// settings on "Stage" (after the window has let go of an edited profile) and one row per page. It opens when a
// page becomes selected and closes when a profile or the stash does. Main thread only.
class FooterView final : public NSView {
public:
    using Page = DeskloomWorkspacePreferences::Page;
    using Selection = SwiftUI::Binding<std::optional<Page>>;
    // Runs the action only if the window may leave what it shows; answers whether it ran.
    using RequestLeave = std::function<Concurrency::Task<bool>(std::function<void()> action)>;

    // The header's light comes and goes on this spring; the section opens and closes on the other.
    static constexpr SwiftUI::Spring highlightSpring{0.15, 1, 0};
    static constexpr SwiftUI::Spring expansionSpring{0.2, 1, 0};

    FooterView(Selection selection, RequestLeave requestLeave, QWidget* parent = nullptr);
    ~FooterView() override;

    bool isExpanded() const { return isExpanded_; }
    // A page is selected while the section is collapsed.
    bool isHeaderHighlighted() const;
    bool showsChevron() const;
    // What shows now: the share of the header's accent fill, and how far the rows are revealed (0 closed, 1 open).
    double headerHighlight() const;
    double expansion() const;

    // The header's press.
    void pressHeader();
    // Reads the selection again (its owner changed it); the section follows.
    void selectionDidChange();

    // MARK: Widgets (for tests)
    QPushButton* headerButton() const { return header_; }
    QLabel* chevron() const { return chevron_; }
    const std::vector<DeskloomPreferenceSidebarItem*>& items() const { return items_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The colours follow the scheme the section is drawn in.
    void viewDidMoveToWindow() override;

private:
    void setExpanded(bool expanded, bool animated);
    void update();
    void followHighlight();
    void frame();
    void observeSelection();

    Selection selection_;
    RequestLeave requestLeave_;
    bool isExpanded_ = false;
    std::optional<Page> shownSelection_;
    QPushButton* header_ = nullptr;
    SidebarButtonLabel* headerLabel_ = nullptr;
    // Lights the collapsed header under the pointer.
    Utils::HoverViewModifier* headerHover_ = nullptr;
    QLabel* chevron_ = nullptr;
    // Clips the rows while the section opens or closes.
    QWidget* rowsHolder_ = nullptr;
    QWidget* rows_ = nullptr;
    std::vector<DeskloomPreferenceSidebarItem*> items_;
    SwiftUI::MotionValue highlight_;
    SwiftUI::MotionValue expansion_;
    SwiftUI::MotionTicker ticker_;
    Concurrency::TaskHandle<void> headerTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One row of the section: the page's symbol and title; selected in the accent colour.
class DeskloomPreferenceSidebarItem final : public NSView {
public:
    using Page = DeskloomWorkspacePreferences::Page;

    DeskloomPreferenceSidebarItem(Page page, std::function<void(Page)> select, QWidget* parent = nullptr);

    Page page() const { return page_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QPushButton* button() const { return button_; }

private:
    void update();

    Page page_;
    bool selected_ = false;
    QPushButton* button_ = nullptr;
    SidebarButtonLabel* label_ = nullptr;
    // Lights a row that is not selected under the pointer.
    Utils::HoverViewModifier* hover_ = nullptr;
};

} // namespace Deskloom
