#include "Workspace/StashViews/StashReturnNoteWindowController.hpp"

#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/StashViews/StashBorderedButton.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

using WorkspaceResourceBundle::localizedString;

constexpr NSWindowCollectionBehavior stashReturnNoteCollectionBehavior =
    NSWindowCollectionBehaviorTransient | NSWindowCollectionBehaviorStationary |
    NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenAuxiliary;
// Above the status bar.
constexpr NSWindowLevel stashReturnNoteLevel = NSStatusWindowLevel + 2;

QFont stashBannerFont(const QWidget& widget, double size, QFont::Weight weight = QFont::Normal) {
    QFont font = widget.font();
    font.setPixelSize(static_cast<int>(size));
    font.setWeight(weight);
    return font;
}

// The screen the banner goes to: the one with the display asked for, else the main one, else the first.
CGRect stashReturnNoteArea(const std::optional<std::string>& displayIdentifier) {
    auto screens = NSScreen::screens();
    std::shared_ptr<NSScreen> screen;
    if (displayIdentifier) {
        for (const auto& candidate : screens) {
            if (WindowTools::displayIdentifier(*candidate) == *displayIdentifier) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen) {
        screen = NSScreen::mainScreen();
    }
    if (!screen && !screens.empty()) {
        screen = screens.front();
    }
    return screen ? screen->visibleFrame() : CGRectMake(0, 0, 1200, 800);
}

} // namespace

// MARK: - StashReturnNoteBannerView

StashReturnNoteBannerView::StashReturnNoteBannerView(std::string note, Foundation::Date stashedAt,
                                                     std::function<void(bool)> onHoverChanged,
                                                     std::function<void()> onCopy, std::function<void()> onDismiss,
                                                     QWidget* parent)
    : QWidget(parent), onHoverChanged_(std::move(onHoverChanged)), onCopy_(std::move(onCopy)),
      onDismiss_(std::move(onDismiss)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFixedWidth(static_cast<int>(width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    pin_ = new QLabel(this);
    pin_->setObjectName(QStringLiteral("stashReturnNotePin"));
    header->addWidget(pin_);
    auto* title = new QLabel(QString::fromStdString(localizedString("Stash Note")), this);
    title->setFont(stashBannerFont(*this, 13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    time_ = new QLabel(QString::fromStdString(StashTimeFormatter::relativeDescription(stashedAt, Foundation::Date::now())),
                       this);
    time_->setFont(stashBannerFont(*this, 11));
    header->addWidget(time_);
    column->addLayout(header);

    note_ = new QLabel(QString::fromStdString(note));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_->setFont(stashBannerFont(*this, 13));
    const int noteWidth = static_cast<int>(width) - 28;
    note_->setFixedWidth(noteWidth);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(note_);
    scroll->setFixedHeight(std::min(120, note_->heightForWidth(noteWidth)));
    column->addWidget(scroll);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    copyButton_ = new StashBorderedButton(QString(), StashBorderedButton::ControlSize::small, this);
    copyButton_->setFont(stashBannerFont(*this, 12, QFont::Medium));
    copyButton_->setSymbol("doc.on.doc", 11);
    connect(copyButton_, &QPushButton::clicked, this, [this] { copy(); });
    actions->addWidget(copyButton_);
    dismissButton_ = new StashBorderedButton(QString(), StashBorderedButton::ControlSize::small, this);
    dismissButton_->setSymbol("xmark", 11, SwiftUI::FontWeight::semibold);
    dismissButton_->setObjectName(QStringLiteral("stashReturnNoteDismiss"));
    connect(dismissButton_, &QPushButton::clicked, this, [this] {
        if (onDismiss_) {
            auto dismiss = onDismiss_;
            dismiss();
        }
    });
    actions->addWidget(dismissButton_);
    column->addLayout(actions);
    setDidCopy(false, false);
    // In the scheme of the panel it is shown in (after a resume, the appearance the person chose).
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) { applyColorScheme(scheme); });
}

StashReturnNoteBannerView::~StashReturnNoteBannerView() { *alive_ = false; }

void StashReturnNoteBannerView::setColorScheme(SwiftUI::ColorScheme scheme) {
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
}

void StashReturnNoteBannerView::applyColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    applyStashTextColors(*this, scheme);
    // The note sits in a scroll view styled clear, which keeps it from the banner's palette: its colour is set here.
    const QColor primary = SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme);
    note_->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                             .arg(primary.red())
                             .arg(primary.green())
                             .arg(primary.blue())
                             .arg(primary.alphaF()));
    QPalette secondary = time_->palette();
    secondary.setColor(QPalette::WindowText, SFSymbols::symbolQColor(SwiftUI::Color::secondary(), scheme));
    time_->setPalette(secondary);
    pin_->setPixmap(
        SFSymbols::symbolPixmap("pin.fill", scheme, 11, StashTheme::amber(), SwiftUI::FontWeight::semibold));
    update();
}

QString StashReturnNoteBannerView::timeText() const { return time_->text(); }

void StashReturnNoteBannerView::setDidCopy(bool didCopy, bool animated) {
    didCopy_ = didCopy;
    std::optional<SwiftUI::Timing> timing;
    if (animated) {
        timing = SwiftUI::Timing::of(SwiftUI::Spring{copiedSpringResponse, copiedSpringDamping, 0});
    }
    copyButton_->setLabel(QString::fromStdString(localizedString(didCopy ? "Copied" : "Copy")),
                          didCopy ? "checkmark" : "doc.on.doc", timing);
}

void StashReturnNoteBannerView::copy() {
    if (onCopy_) {
        auto copyAction = onCopy_;
        copyAction();
    }
    setDidCopy(true, true);
    // Not remembered: each copy starts its own reset, which happens even when the wait is cut short.
    std::weak_ptr<bool> alive = alive_;
    Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
        try {
            co_await Concurrency::sleep(Concurrency::seconds(copiedSeconds));
        } catch (...) {
        }
        if (alive.lock() && *alive.lock()) {
            setDidCopy(false, true);
        }
    });
}

void StashReturnNoteBannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(shape);
    // The ultra-thick material, the amber wash, then the dashed border inside the edge.
    painter.fillPath(shape, SwiftUI::materialFillColor(SwiftUI::Material::ultraThick, colorScheme_));
    painter.fillPath(shape, SFSymbols::symbolQColor(StashTheme::accentFill(colorScheme_, false), colorScheme_));
    painter.setPen(stashDashedBorderPen(colorScheme_));
    QPainterPath border;
    const double inset = StashTheme::dashedBorderStyle().lineWidth / 2;
    border.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
    painter.drawPath(border);
}

void StashReturnNoteBannerView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onHoverChanged_) {
        onHoverChanged_(true);
    }
}

void StashReturnNoteBannerView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (onHoverChanged_) {
        onHoverChanged_(false);
    }
}

// MARK: - StashReturnNotePanel

StashReturnNotePanel::StashReturnNotePanel()
    : NSPanel(CGRectZero, NSWindowStyleMaskNonactivatingPanel, NSBackingStoreBuffered, false) {
    setIdentifier(StashReturnNoteWindowController::panelIdentifier);
    setFloatingPanel(true);
    setLevel(stashReturnNoteLevel);
    setHidesOnDeactivate(false);
    setOpaque(false);
    setBackgroundColor(NSColor::clearColor());
    setHasShadow(true);
    setReleasedWhenClosed(false);
    setAnimationBehavior(NSWindowAnimationBehavior::none);
    setCollectionBehavior(stashReturnNoteCollectionBehavior);
}

// MARK: - StashReturnNoteWindowController

const std::shared_ptr<StashReturnNoteWindowController>& StashReturnNoteWindowController::shared() {
    static auto* controller =
        new std::shared_ptr<StashReturnNoteWindowController>(std::make_shared<StashReturnNoteWindowController>());
    return *controller;
}

void StashReturnNoteWindowController::show(const std::string& note, Foundation::Date stashedAt,
                                           std::optional<std::string> displayIdentifier) {
    const std::string trimmed = Foundation::trimmingWhitespacesAndNewlines(note);
    if (trimmed.empty()) {
        return;
    }
    stopDismissTimer();
    if (auto old = std::exchange(panel_, nullptr)) {
        old->orderOut();
        Foundation::DispatchQueue::main().async([old] { old->setContent(nullptr); });
    }

    std::weak_ptr<StashReturnNoteWindowController> weakSelf = weak_from_this();
    auto* view = new StashReturnNoteBannerView(
        trimmed, stashedAt,
        [weakSelf](bool hovered) {
            if (auto self = weakSelf.lock()) {
                self->hoverChanged(hovered);
            }
        },
        [trimmed] {
            auto& pasteboard = NSPasteboard::generalPasteboard();
            pasteboard.clearContents();
            pasteboard.setString(trimmed, NSPasteboardTypeString);
        },
        [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->dismiss();
            }
        });
    auto controller = std::make_shared<NSHostingController>(view);
    controller->setSizingOptions(NSHostingSizingOptionsIntrinsicContentSize);
    auto panel = std::make_shared<StashReturnNotePanel>();
    NSWindowSetContentViewController(*panel, controller);
    panel_ = panel;

    view->adjustSize();
    auto fitting = controller->preferredContentSize();
    const double w = fitting.width(), h = fitting.height();
    const CGRect area = stashReturnNoteArea(displayIdentifier);
    const CGPoint origin = CGPointMake(std::round(CGRectGetMidX(area) - w / 2), std::round(CGRectGetMaxY(area) - h - 14));
    panel->setFrame(CGRectMake(origin.x, origin.y + 16, w, h), true);
    panel->setAlphaValue(0);
    if (!WindowTools::SkyLightUtils::addWindowToOverlaySpace(static_cast<CGWindowID>(panel->windowNumber()))) {
        panel->setCollectionBehavior(panel->collectionBehavior() | NSWindowCollectionBehaviorCanJoinAllSpaces);
    }
    panel->orderFrontRegardless();
    NSAnimationContext::runAnimationGroup([panel, origin, w, h](NSAnimationContext& context) {
        context.setDuration(0.24);
        context.setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut));
        panel->animator().setFrame(CGRectMake(origin.x, origin.y, w, h), true);
        panel->animator().setAlphaValue(1);
    });
    remainingSeconds_ = budgetSeconds;
    isHovered_ = false;
    startDismissTimer();
}

void StashReturnNoteWindowController::startDismissTimer() {
    stopDismissTimer();
    if (!panel_ || isHovered_) {
        return;
    }
    const double interval = std::max(remainingSeconds_, minimumTimerSeconds);
    timerStartedAt_ = Concurrency::ContinuousClock::now();
    std::weak_ptr<StashReturnNoteWindowController> weakSelf = weak_from_this();
    dismissTimer_ = NSTimer::scheduledTimerWithTimeInterval(interval, false, [weakSelf](NSTimer&) {
        if (!weakSelf.lock()) {
            return;
        }
        Concurrency::spawn(Concurrency::MainActor::shared(), [weakSelf]() -> Concurrency::Task<void> {
            if (auto self = weakSelf.lock()) {
                self->dismiss();
            }
            co_return;
        });
    });
}

void StashReturnNoteWindowController::stopDismissTimer() {
    if (dismissTimer_) {
        dismissTimer_->invalidate();
    }
    dismissTimer_ = nullptr;
    timerStartedAt_.reset();
}

void StashReturnNoteWindowController::pauseDismissTimer() {
    if (timerStartedAt_) {
        const double elapsed = Concurrency::toSeconds(Concurrency::ContinuousClock::now() - *timerStartedAt_);
        remainingSeconds_ = std::max(remainingSeconds_ - elapsed, minimumPausedSeconds);
    }
    stopDismissTimer();
}

void StashReturnNoteWindowController::hoverChanged(bool hovered) {
    if (hovered == isHovered_) {
        return;
    }
    isHovered_ = hovered;
    if (hovered) {
        pauseDismissTimer();
    } else {
        startDismissTimer();
    }
}

void StashReturnNoteWindowController::dismiss() {
    stopDismissTimer();
    auto panel = std::exchange(panel_, nullptr);
    if (!panel) {
        return;
    }
    const CGRect frame = panel->frame();
    NSAnimationContext::runAnimationGroup(
        [panel, frame](NSAnimationContext& context) {
            context.setDuration(0.2);
            context.setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn));
            panel->animator().setFrame(CGRectOffset(frame, 0, 10), true);
            panel->animator().setAlphaValue(0);
        },
        [panel] {
            Concurrency::spawn(Concurrency::MainActor::shared(), [panel]() -> Concurrency::Task<void> {
                panel->orderOut();
                panel->setContent(nullptr);
                co_return;
            });
        });
}

} // namespace Workspace
