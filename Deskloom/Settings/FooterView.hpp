#pragma once

#include "Deskloom/Settings/DeskloomWorkspacePreferences.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Concurrency/Task.hpp"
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

// The collapsible "Preferences" section under the Manage Workspaces window's sidebar: a header that opens the
// settings on "Stage" (after the window has let go of an edited profile) and one row per page. It opens when a
// page becomes selected and closes when a profile or the stash does. Main thread only.
class FooterView final : public NSView {
public:
    using Page = DeskloomWorkspacePreferences::Page;
    using Selection = SwiftUI::Binding<std::optional<Page>>;
    // Runs the action only if the window may leave what it shows; answers whether it ran.
    using RequestLeave = std::function<Concurrency::Task<bool>(std::function<void()> action)>;

    FooterView(Selection selection, RequestLeave requestLeave, QWidget* parent = nullptr);
    ~FooterView() override;

    bool isExpanded() const { return isExpanded_; }
    // A page is selected while the section is collapsed.
    bool isHeaderHighlighted() const;
    bool showsChevron() const;

    // The header's press.
    void pressHeader();
    // Reads the selection again (its owner changed it); the section follows.
    void selectionDidChange();

    // MARK: Widgets (for tests)
    QPushButton* headerButton() const { return header_; }
    const std::vector<DeskloomPreferenceSidebarItem*>& items() const { return items_; }

protected:
    void showEvent(QShowEvent* event) override;
    // The colours follow the scheme the section is drawn in.
    void viewDidMoveToWindow() override;

private:
    void setExpanded(bool expanded);
    void update();
    void observeSelection();

    Selection selection_;
    RequestLeave requestLeave_;
    bool isExpanded_ = false;
    std::optional<Page> shownSelection_;
    QPushButton* header_ = nullptr;
    // Lights the collapsed header under the pointer.
    Utils::HoverViewModifier* headerHover_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* rows_ = nullptr;
    std::vector<DeskloomPreferenceSidebarItem*> items_;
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
    // Lights a row that is not selected under the pointer.
    Utils::HoverViewModifier* hover_ = nullptr;
};

} // namespace Deskloom
