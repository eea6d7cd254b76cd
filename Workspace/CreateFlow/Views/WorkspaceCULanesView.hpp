#pragma once

#include "Workspace/CreateFlow/Views/CreateFlowViewSupport.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;

namespace Utils {
class AutoScrollbarScrollView;
}

namespace Workspace {

class WorkspaceDesktopCanvasCell;
class WorkspaceLayoutFileView;

// One lane's content: a display and its live desktops in lane order.
struct WorkspaceCUDisplayGroup {
    WorkspaceDisplaySnapshot display;
    std::vector<WorkspaceCUSpaceSnapshots> options;

    const std::string& id() const { return display.displayIdentifier; }
    friend bool operator==(const WorkspaceCUDisplayGroup&, const WorkspaceCUDisplayGroup&) = default;
};

// What one card shows besides its desktop.
struct WorkspaceCUCardValues {
    long long number = 1;
    long long layoutNumber = 1;
    bool showsFullScreenNumber = false;
    bool isSelected = false;
    friend bool operator==(const WorkspaceCUCardValues&, const WorkspaceCUCardValues&) = default;
};

// One desktop of a lane: the canvas cell as a read-only preview and a caption with its window count. A click
// anywhere on the cell runs `select`.
class WorkspaceCUDesktopCard final : public QWidget {
public:
    WorkspaceCUDesktopCard(WorkspaceCUSpaceSnapshots option, WorkspaceCUCardValues values, std::function<void()> select,
                           QWidget* parent = nullptr);

    void setValues(WorkspaceCUSpaceSnapshots option, WorkspaceCUCardValues values);
    const WorkspaceCUSpaceSnapshots& option() const { return option_; }
    const WorkspaceCUCardValues& values() const { return values_; }
    const Foundation::UUID& livePreviewBindingID() const { return livePreviewBindingID_; }
    WorkspaceDesktopCanvasCell* cell() const { return cell_; }
    // The cell's tile of the preview layout.
    WorkspaceLayoutFileView* previewTile() const;
    QLabel* caption() const { return caption_; }
    // The caption's opacity for the card's state, and where its spring has it now.
    double captionOpacity() const { return values_.isSelected ? 1 : 0.55; }
    double shownCaptionOpacity() const { return captionLook_.value(); }
    // The layout the cell previews: the desktop's windows on its display.
    WorkspaceBinding previewLayout() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void paintCaption(double opacity);

    WorkspaceCUSpaceSnapshots option_;
    WorkspaceCUCardValues values_;
    CreateFlowAnimatedValue captionLook_;
    std::function<void()> select_;
    // Made once, kept while the card keeps its identity.
    Foundation::UUID livePreviewBindingID_;
    WorkspaceDesktopCanvasCell* cell_ = nullptr;
    QLabel* caption_ = nullptr;
};

// One display's lane: header, dashed separator and the horizontally scrolling card row.
class WorkspaceCUDesktopLane final : public QWidget {
public:
    WorkspaceCUDesktopLane(std::shared_ptr<WorkspaceCUViewModel> model, QWidget* parent = nullptr);

    void setGroup(WorkspaceCUDisplayGroup group, bool isContentVisible);
    const WorkspaceCUDisplayGroup& group() const { return group_; }
    std::vector<WorkspaceCUDesktopCard*> cards() const;
    CreateFlowDisplayHeader* title() const { return title_; }
    Utils::AutoScrollbarScrollView* scroller() const { return scroller_; }
    // The card row's opacity now: 0 until the content is to be seen, then 1 (faded in the first time).
    double contentOpacity() const { return contentOpacity_.value(); }
    // The lane's own opacity now: it fades in when it comes and out when it goes.
    double presence() const { return presence_.value(); }
    bool isLeaving() const { return presence_.target() == 0; }
    // Fades the lane in; fades it out, then deletes it.
    void enter();
    void leave();
    // The card scrolled into view after the last change, if any.
    const std::optional<std::string>& lastScrolledOptionID() const { return lastScrolledOptionID_; }
    // The card to bring into view when the lane's desktops go from `previous` to `current`: the last one that is
    // new, none when `previous` was empty or nothing is new.
    static std::optional<std::string> optionToReveal(const std::vector<std::string>& previous,
                                                     const std::vector<std::string>& current);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollToCard(const std::string& optionID);
    void placeCaptureProgress();

    std::shared_ptr<WorkspaceCUViewModel> model_;
    WorkspaceCUDisplayGroup group_;
    std::vector<std::string> optionIDs_;
    bool hasAppeared_ = false;
    bool hasSetContentVisibility_ = false;
    CreateFlowAnimatedValue contentOpacity_;
    CreateFlowAnimatedValue presence_;
    std::optional<std::string> lastScrolledOptionID_;
    CreateFlowDisplayHeader* title_ = nullptr;
    Utils::AutoScrollbarScrollView* scroller_ = nullptr;
    QWidget* row_ = nullptr;
    // Turns in the middle of the empty row until the desktops have been read.
    QWidget* captureProgress_ = nullptr;
    std::map<std::string, WorkspaceCUDesktopCard*> cardsByID_;
};

// The lanes of live desktops, one per display; every card comes from the model, and a click toggles its desktop.
class WorkspaceCULanesView final : public QWidget {
public:
    WorkspaceCULanesView(std::shared_ptr<WorkspaceCUViewModel> model,
                         std::vector<WorkspaceDisplaySnapshot> placeholderDisplays, bool isContentVisible,
                         QWidget* parent = nullptr);
    ~WorkspaceCULanesView() override;

    void setPlaceholders(std::vector<WorkspaceDisplaySnapshot> placeholderDisplays, bool isContentVisible);
    // Reads the model again.
    void refresh();
    std::vector<WorkspaceCUDesktopLane*> lanes() const;
    // Lanes of displays that went, still fading out.
    std::vector<WorkspaceCUDesktopLane*> leavingLanes() const;

    static std::vector<WorkspaceCUDisplayGroup>
    displayGroups(const std::vector<WorkspaceCUSpaceSnapshots>& liveOptions,
                  const std::vector<WorkspaceDisplaySnapshot>& placeholderDisplays);
    static std::vector<WorkspaceCUCardValues> cardValues(const WorkspaceCUDisplayGroup& group,
                                                         const std::set<std::string>& selectedOptionIDs);

private:
    std::shared_ptr<WorkspaceCUViewModel> model_;
    std::vector<WorkspaceDisplaySnapshot> placeholderDisplays_;
    bool isContentVisible_ = false;
    std::vector<WorkspaceCUDesktopLane*> lanes_;
    bool hasRefreshed_ = false;
    // The lanes' displays in order as last shown; a change slides the lanes that stay on the spring.
    std::vector<std::string> shownDisplayOrder_;
    std::vector<std::uint64_t> slides_;
};

} // namespace Workspace
