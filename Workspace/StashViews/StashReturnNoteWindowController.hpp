#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Threading/NSTimer.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace Workspace {

class StashBorderedButton;

// The banner that shows a stash's note again after a resume: header with the stash time, the note (selectable,
// scrolling past 120 points), Copy and dismiss. Pointer entry and exit are reported.
class StashReturnNoteBannerView final : public QWidget {
public:
    static constexpr double width = 388;
    static constexpr double copiedSeconds = 1.5;

    StashReturnNoteBannerView(std::string note, Foundation::Date stashedAt, std::function<void(bool)> onHoverChanged,
                              std::function<void()> onCopy, std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The scheme it is drawn in, in place of the one of the panel it is shown in.
    void setColorScheme(SwiftUI::ColorScheme scheme);
    bool didCopy() const { return didCopy_; }
    // The Copy button's action: copies, then shows "Copied" for 1.5 s.
    void copy();

    StashBorderedButton* copyButton() const { return copyButton_; }
    StashBorderedButton* dismissButton() const { return dismissButton_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* timeLabel() const { return time_; }
    QString timeText() const;
    // The spring "Copied" comes and goes on.
    static constexpr double copiedSpringResponse = 0.15;
    static constexpr double copiedSpringDamping = 0.85;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setDidCopy(bool didCopy, bool animated);
    void applyColorScheme(SwiftUI::ColorScheme scheme);

    std::function<void(bool)> onHoverChanged_;
    std::function<void()> onCopy_;
    std::function<void()> onDismiss_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    bool didCopy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QLabel* pin_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* time_ = nullptr;
    StashBorderedButton* copyButton_ = nullptr;
    StashBorderedButton* dismissButton_ = nullptr;

public:
    ~StashReturnNoteBannerView() override;
};

// The banner's borderless panel: never key, never main, drawn active.
class StashReturnNotePanel final : public NSPanel {
public:
    StashReturnNotePanel();

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
    bool _hasActiveAppearance() const override { return true; }
};

// The one owner of the return-note banner: at most one on screen, gone after 8 s without the pointer over it.
// Main thread.
class StashReturnNoteWindowController final : public std::enable_shared_from_this<StashReturnNoteWindowController> {
public:
    static constexpr const char* panelIdentifier = "Vantrel Workspace Stash Return Note";
    static constexpr double budgetSeconds = 8;
    static constexpr double minimumPausedSeconds = 0.5;
    static constexpr double minimumTimerSeconds = 0.2;

    static const std::shared_ptr<StashReturnNoteWindowController>& shared();

    void show(const std::string& note, Foundation::Date stashedAt, std::optional<std::string> displayIdentifier);
    void dismiss();

    // The pointer is over the banner or not.
    void hoverChanged(bool hovered);

    const std::shared_ptr<StashReturnNotePanel>& panel() const { return panel_; }
    double remainingSeconds() const { return remainingSeconds_; }
    bool isHovered() const { return isHovered_; }
    const std::shared_ptr<NSTimer>& dismissTimer() const { return dismissTimer_; }

private:
    void startDismissTimer();
    void stopDismissTimer();
    void pauseDismissTimer();

    std::shared_ptr<StashReturnNotePanel> panel_;
    std::shared_ptr<NSTimer> dismissTimer_;
    double remainingSeconds_ = budgetSeconds;
    std::optional<Concurrency::Instant> timerStartedAt_;
    bool isHovered_ = false;
};

} // namespace Workspace
