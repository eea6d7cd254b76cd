#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"

#include "Platform/AppKit/Views/NSScrollView.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/AutoScrollbarScrollView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceViewGlide.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Workspace {

namespace {

// The small indeterminate indicator of a lane whose desktops are being read.
constexpr double captureProgressDiameter = 16;

// A widget at `opacity`; fully opaque it draws directly.
void fadeCreateFlowWidget(QWidget* widget, double opacity) {
    if (!widget) {
        return;
    }
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new ClippedOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    effect->setEnabled(opacity < 1);
}

} // namespace

// MARK: - Shared by the create flow's views (CreateFlowViewSupport.hpp)

void followCreateFlowObservation(QObject* owner, std::function<void()> read) {
    QPointer<QObject> weak(owner);
    Observation::withObservationTracking([&] { read(); },
                                         [weak, read] {
                                             // Told before the change: read again on the next pass.
                                             Foundation::DispatchQueue::main().async([weak, read] {
                                                 if (weak) {
                                                     followCreateFlowObservation(weak.data(), read);
                                                 }
                                             });
                                         });
}

void paintCreateFlowDisplaySection(QPainter& painter, const QWidget& section, double separatorY) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(section.rect()), 8, 8);
    QColor fill = section.palette().color(QPalette::WindowText);
    fill.setAlphaF(0.045f);
    painter.fillPath(background, fill);
    QPen dash(section.palette().color(QPalette::Mid), 1, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    dash.setDashPattern({4, 2});
    dash.setMiterLimit(10);
    painter.setPen(dash);
    painter.drawLine(QPointF(12, separatorY), QPointF(section.width() - 12, separatorY));
}

void paintInlineNameFieldLook(QPainter& painter, const QWidget& host, const QRectF& field, double fillOpacity,
                              double borderOpacity) {
    if (fillOpacity <= 0 && borderOpacity <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(field, 6, 6);
    const auto text = SwiftUI::Color(NSColor::textColor()).resolve(SwiftUI::environment(host));
    painter.fillPath(shape, QColor::fromRgbF(text.red, text.green, text.blue,
                                             text.opacity * static_cast<float>(std::clamp(fillOpacity, 0.0, 1.0))));
    if (borderOpacity > 0) {
        QColor accent = host.palette().color(QPalette::Highlight);
        accent.setAlphaF(static_cast<float>(std::clamp(borderOpacity, 0.0, 1.0)));
        painter.setPen(QPen(accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }
    painter.restore();
}

CreateFlowDisplayHeader::CreateFlowDisplayHeader(QWidget* parent) : QWidget(parent) {
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CreateFlowDisplayHeader::setName(const QString& name) {
    if (name_ == name) {
        return;
    }
    name_ = name;
    updateGeometry();
    update();
}

QRectF CreateFlowDisplayHeader::symbolRect() const {
    const double side = QFontMetricsF(font()).height();
    return QRectF(0, (height() - side) / 2, side, side);
}

QString CreateFlowDisplayHeader::shownName() const {
    const double available = width() - symbolRect().width() - spacing;
    return fontMetrics().elidedText(name_, Qt::ElideMiddle, static_cast<int>(std::max(0.0, available)));
}

QSize CreateFlowDisplayHeader::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.height() + static_cast<int>(spacing) + metrics.horizontalAdvance(name_), metrics.height());
}

QSize CreateFlowDisplayHeader::minimumSizeHint() const {
    // The name gives way, cut in the middle.
    return QSize(fontMetrics().height(), fontMetrics().height());
}

void CreateFlowDisplayHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF symbol = symbolRect();
    // Drawn once for the scheme and size it is shown in.
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    const int pixelSize = QFontInfo(font()).pixelSize();
    if (symbolKey_ != std::pair(scheme, pixelSize)) {
        symbolKey_ = std::pair(scheme, pixelSize);
        symbol_ = SFSymbols::symbolQImage(SwiftUI::Image::systemName("display")
                                              .font(pixelSize, SwiftUI::FontWeight::bold)
                                              .foregroundStyle({SwiftUI::Color::secondary()}),
                                          scheme, pixelSize);
    }
    const QImage& display = symbol_;
    if (!display.isNull()) {
        const QSizeF size = display.deviceIndependentSize();
        painter.drawImage(QRectF(symbol.center() - QPointF(size.width() / 2, size.height() / 2), size), display);
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(symbol.right() + spacing, 0, width() - symbol.right() - spacing, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownName());
}

CreateFlowMeasuredScrollArea::CreateFlowMeasuredScrollArea(std::function<double(double)> idealHeight,
                                                           bool capsAtContent, QWidget* parent)
    : QScrollArea(parent), idealHeight_(std::move(idealHeight)), capsAtContent_(capsAtContent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

std::optional<double> CreateFlowMeasuredScrollArea::contentHeight() const {
    if (!widget()) {
        return std::nullopt;
    }
    return widget()->sizeHint().height();
}

double CreateFlowMeasuredScrollArea::idealHeight() const {
    const auto measured = contentHeight();
    return idealHeight_ ? idealHeight_(measured.value_or(0)) : measured.value_or(0);
}

QSize CreateFlowMeasuredScrollArea::sizeHint() const {
    // Not the platform's own hint, which stops at a few lines of text: the content's measured height.
    return QSize(QScrollArea::sizeHint().width(), static_cast<int>(std::ceil(idealHeight())) + 2 * frameWidth());
}

void CreateFlowMeasuredScrollArea::contentChanged() {
    if (capsAtContent_) {
        setMaximumHeight(contentHeight() ? static_cast<int>(std::ceil(idealHeight())) + 2 * frameWidth()
                                         : QWIDGETSIZE_MAX);
    }
    updateGeometry();
}

bool CreateFlowMeasuredScrollArea::viewportEvent(QEvent* event) {
    // The content's layout changed: its height may have too.
    if (event->type() == QEvent::LayoutRequest) {
        contentChanged();
    }
    return QScrollArea::viewportEvent(event);
}

std::string createFlowSelectionSummary(const std::vector<WorkspaceCUSpaceSnapshots>& selected) {
    long long windows = 0;
    for (const auto& option : selected) {
        windows += static_cast<long long>(option.windows.size());
    }
    return WorkspaceResourceBundle::localizedFormat("%lld layouts, %lld windows",
                                                    {static_cast<long long>(selected.size()), windows});
}

CreateFlowAnimatedValue::CreateFlowAnimatedValue(double value, CreateFlowMotion::Timing timing,
                                                 std::function<void(double)> changed)
    : value_(value), target_(value), timing_(timing), changed_(std::move(changed)) {}

CreateFlowAnimatedValue::~CreateFlowAnimatedValue() { stop(); }

void CreateFlowAnimatedValue::stop() {
    if (animation_ != 0) {
        CAAnimationDriver::shared().cancelTimedAnimation(std::exchange(animation_, 0));
    }
}

void CreateFlowAnimatedValue::set(double value) {
    stop();
    target_ = value;
    if (value_ != value) {
        value_ = value;
        if (changed_) {
            changed_(value_);
        }
    }
}

void CreateFlowAnimatedValue::animate(double target, std::function<void()> arrived) {
    if (target == target_) {
        return;
    }
    stop();
    target_ = target;
    const double from = value_;
    const double duration = timing_.totalDuration();
    if (duration <= 0 || from == target) {
        set(target);
        if (arrived) {
            arrived();
        }
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const auto timing = timing_;
    animation_ = CAAnimationDriver::shared().addTimedAnimation(
        duration,
        [this, alive, from, target, duration, timing](double progress) {
            if (alive.expired()) {
                return;
            }
            value_ = progress >= 1 ? target : from + (target - from) * timing.progress(progress * duration);
            if (changed_) {
                changed_(value_);
            }
        },
        [this, alive, target, arrived = std::move(arrived)](bool finished) {
            if (alive.expired() || !finished) {
                return;
            }
            animation_ = 0;
            if (value_ != target) {
                value_ = target;
                if (changed_) {
                    changed_(value_);
                }
            }
            if (arrived) {
                arrived();
            }
        });
}

Concurrency::TaskHandle<void> loadCreateFlowLiveSpaces(std::shared_ptr<WorkspaceCUViewModel> model, QObject* owner,
                                                       std::function<void()> loaded) {
    QPointer<QObject> weak(owner);
    return Concurrency::spawn(Concurrency::MainActor::shared(),
                              [model = std::move(model), weak, loaded = std::move(loaded)]() -> Concurrency::Task<void> {
                                  co_await model->refresh();
                                  if (Concurrency::isCancelled()) {
                                      co_return;
                                  }
                                  if (weak && loaded) {
                                      loaded();
                                  }
                                  co_await model->poll(false);
                              });
}

// MARK: - WorkspaceCUDesktopCard

WorkspaceCUDesktopCard::WorkspaceCUDesktopCard(WorkspaceCUSpaceSnapshots option, WorkspaceCUCardValues values,
                                               std::function<void()> select, QWidget* parent)
    : QWidget(parent), option_(std::move(option)), values_(values),
      captionLook_(values.isSelected ? 1 : 0.55, CreateFlowMotion::Timing::of(CreateFlowMotion::cardSelectionSpring),
                   [this](double opacity) { paintCaption(opacity); }),
      select_(std::move(select)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    cell_ = new WorkspaceDesktopCanvasCell({}, this);
    cell_->installEventFilter(this);
    // The card draws in the scheme of the panel it is shown in, as the canvas's cells do.
    SwiftUI::onColorSchemeChange(
        *cell_, [cell = cell_](SwiftUI::ColorScheme scheme) { cell->setColorScheme(scheme); }, this);
    column->addWidget(cell_, 0, Qt::AlignHCenter);
    caption_ = new QLabel(this);
    QFont font = caption_->font();
    font.setPixelSize(11);
    caption_->setFont(font);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
    apply();
}

void WorkspaceCUDesktopCard::setValues(WorkspaceCUSpaceSnapshots option, WorkspaceCUCardValues values) {
    if (option == option_ && values == values_) {
        return;
    }
    option_ = std::move(option);
    values_ = values;
    apply();
}

WorkspaceLayoutFileView* WorkspaceCUDesktopCard::previewTile() const { return cell_->tileView(); }

WorkspaceBinding WorkspaceCUDesktopCard::previewLayout() const {
    return WorkspaceBinding(livePreviewBindingID_, option_.display, option_.windows, std::nullopt);
}

void WorkspaceCUDesktopCard::apply() {
    WorkspaceDesktopCanvasCell::Fields fields;
    fields.number = values_.number;
    fields.isFullScreen = option_.space.isFullScreen;
    fields.showsFullScreenNumber = values_.showsFullScreenNumber;
    fields.layoutNumber = values_.layoutNumber;
    const CGRect frame = option_.space.display.frame;
    fields.displaySize = frame.size;
    fields.displayIdentifier = option_.space.display.displayIdentifier;
    // Read-only: no selection, drag, menu or add action, so the cell's tile passes clicks to the cell.
    fields.binding = previewLayout();
    fields.isLowGrayscale = !values_.isSelected;
    fields.isDesktopSelected = values_.isSelected;
    fields.canRemove = false;
    fields.remove = [] {};
    cell_->setFields(std::move(fields));
    caption_->setText(QString::fromStdString(WorkspaceResourceBundle::localizedFormat(
        "%lld windows", {static_cast<long long>(option_.windows.size())})));
    captionLook_.animate(captionOpacity());
    paintCaption(captionLook_.value());
}

void WorkspaceCUDesktopCard::paintCaption(double opacity) {
    if (!caption_) {
        return;
    }
    auto palette = caption_->palette();
    QColor ink = palette.color(QPalette::WindowText);
    ink.setAlphaF(static_cast<float>(0.6 * opacity));
    palette.setColor(QPalette::PlaceholderText, ink);
    caption_->setPalette(palette);
}

bool WorkspaceCUDesktopCard::eventFilter(QObject* watched, QEvent* event) {
    // The whole cell takes one click.
    if (watched == cell_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && select_) {
            auto select = select_;
            select();
            return true;
        }
    }
    if (watched == cell_ && event->type() == QEvent::MouseButtonPress) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: - WorkspaceCUDesktopLane

WorkspaceCUDesktopLane::WorkspaceCUDesktopLane(std::shared_ptr<WorkspaceCUViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      contentOpacity_(0, CreateFlowMotion::Timing::of(CreateFlowMotion::contentReveal()),
                      [this](double opacity) { fadeCreateFlowWidget(row_, opacity); }),
      presence_(1, CreateFlowMotion::Timing::of(CreateFlowMotion::laneListSpring),
                [this](double opacity) { fadeCreateFlowWidget(this, opacity); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 0, 12, 0);
    title_ = new CreateFlowDisplayHeader(this);
    header->addWidget(title_, 1);
    column->addLayout(header);
    // The dashed separator is painted across this gap.
    column->addSpacing(1);
    auto* self = this;
    scroller_ = new Utils::AutoScrollbarScrollView([self] {
        self->row_ = new QWidget();
        auto* cards = new QHBoxLayout(self->row_);
        cards->setContentsMargins(12, 6, 12, 12);
        cards->setSpacing(16);
        cards->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        self->row_->setMinimumHeight(148);
        return self->row_;
    },
                                                   this);
    column->addWidget(scroller_);
    captureProgress_ = new SFSymbols::SymbolProgressIndicator(captureProgressDiameter, this);
    captureProgress_->setObjectName(QStringLiteral("captureProgress"));
    captureProgress_->setAttribute(Qt::WA_TransparentForMouseEvents);
    captureProgress_->hide();
    scroller_->installEventFilter(this);
}

std::vector<WorkspaceCUDesktopCard*> WorkspaceCUDesktopLane::cards() const {
    std::vector<WorkspaceCUDesktopCard*> ordered;
    for (const auto& id : optionIDs_) {
        ordered.push_back(cardsByID_.at(id));
    }
    return ordered;
}

std::optional<std::string> WorkspaceCUDesktopLane::optionToReveal(const std::vector<std::string>& previous,
                                                                  const std::vector<std::string>& current) {
    if (previous.empty()) {
        return std::nullopt;
    }
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
        if (std::find(previous.begin(), previous.end(), *it) == previous.end()) {
            return *it;
        }
    }
    return std::nullopt;
}

void WorkspaceCUDesktopLane::setGroup(WorkspaceCUDisplayGroup group, bool isContentVisible) {
    group_ = std::move(group);
    auto name = group_.display.resolvedName();
    title_->setName(QString::fromStdString(name ? *name : group_.display.displayIdentifier));
    const auto values = WorkspaceCULanesView::cardValues(group_, model_->selectedLiveOptionIDs());

    std::vector<std::string> ids;
    std::map<std::string, WorkspaceCUDesktopCard*> kept;
    auto* layout = static_cast<QHBoxLayout*>(row_->layout());
    for (std::size_t position = 0; position < group_.options.size(); ++position) {
        const auto& option = group_.options[position];
        auto id = option.id();
        ids.push_back(id);
        WorkspaceCUDesktopCard* card = nullptr;
        if (auto found = cardsByID_.find(id); found != cardsByID_.end()) {
            card = found->second;
            cardsByID_.erase(found);
            card->setValues(option, values[position]);
        } else {
            std::weak_ptr<WorkspaceCUViewModel> weakModel = model_;
            card = new WorkspaceCUDesktopCard(option, values[position], [weakModel, id] {
                if (auto model = weakModel.lock()) {
                    model->toggleLiveOption(id);
                }
            });
        }
        layout->removeWidget(card);
        layout->insertWidget(static_cast<int>(position), card);
        kept[id] = card;
    }
    for (auto& [id, card] : cardsByID_) {
        layout->removeWidget(card);
        delete card;
    }
    cardsByID_ = std::move(kept);
    row_->setVisible(true);
    // Invisible, not hidden: the row keeps its height until the cards fade in.
    if (!std::exchange(hasSetContentVisibility_, true)) {
        contentOpacity_.set(isContentVisible ? 1 : 0);
        fadeCreateFlowWidget(row_, contentOpacity_.value());
    } else {
        contentOpacity_.animate(isContentVisible ? 1 : 0);
    }
    const double cardHeight = WorkspaceDesktopCanvasCell::thumbnailSize(group_.display.frame.value().size).height;
    scroller_->setFixedHeight(static_cast<int>(cardHeight + 76));
    // The cards stay invisible until the first capture: meanwhile the row shows that the desktops are being read.
    captureProgress_->setVisible(!isContentVisible);
    placeCaptureProgress();

    auto previous = std::exchange(optionIDs_, ids);
    if (hasAppeared_ && previous != optionIDs_) {
        if (auto reveal = optionToReveal(previous, optionIDs_)) {
            scrollToCard(*reveal);
        }
    }
    hasAppeared_ = true;
}

void WorkspaceCUDesktopLane::enter() {
    presence_.set(0);
    presence_.animate(1);
}

void WorkspaceCUDesktopLane::leave() {
    QPointer<WorkspaceCUDesktopLane> self(this);
    presence_.animate(0, [self] {
        // Not from inside the animation's own step.
        Foundation::DispatchQueue::main().async([self] { delete self.data(); });
    });
}

void WorkspaceCUDesktopLane::scrollToCard(const std::string& optionID) {
    lastScrolledOptionID_ = optionID;
    auto found = cardsByID_.find(optionID);
    auto* scroll = scroller_->scrollView();
    if (found == cardsByID_.end() || !scroll) {
        return;
    }
    row_->adjustSize();
    auto* clip = scroll->contentView();
    const double trailing = found->second->geometry().right() + 1;
    const CGRect bounds = clip->bounds();
    clip->setBoundsOrigin(clip->constrainBoundsRect(
        CGRectMake(trailing - bounds.size.width, 0, bounds.size.width, bounds.size.height)).origin);
}

void WorkspaceCUDesktopLane::placeCaptureProgress() {
    const QSize size = captureProgress_->sizeHint();
    const QRect area = scroller_->geometry();
    captureProgress_->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
    captureProgress_->raise();
}

bool WorkspaceCUDesktopLane::eventFilter(QObject* watched, QEvent* event) {
    // The layout moves and sizes the scroller: the indicator follows it.
    if (watched == scroller_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeCaptureProgress();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceCUDesktopLane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCreateFlowDisplaySection(painter, *this, title_->geometry().bottom() + 10.5);
}

// MARK: - WorkspaceCULanesView

WorkspaceCULanesView::WorkspaceCULanesView(std::shared_ptr<WorkspaceCUViewModel> model,
                                           std::vector<WorkspaceDisplaySnapshot> placeholderDisplays,
                                           bool isContentVisible, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), placeholderDisplays_(std::move(placeholderDisplays)),
      isContentVisible_(isContentVisible) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(16);
    column->addStretch(1);
    refresh();
}

WorkspaceCULanesView::~WorkspaceCULanesView() {
    for (auto slide : std::exchange(slides_, {})) {
        CAAnimationDriver::shared().cancelTimedAnimation(slide);
    }
}

void WorkspaceCULanesView::setPlaceholders(std::vector<WorkspaceDisplaySnapshot> placeholderDisplays,
                                           bool isContentVisible) {
    placeholderDisplays_ = std::move(placeholderDisplays);
    isContentVisible_ = isContentVisible;
    refresh();
}

std::vector<WorkspaceCUDesktopLane*> WorkspaceCULanesView::lanes() const { return lanes_; }

std::vector<WorkspaceCUDesktopLane*> WorkspaceCULanesView::leavingLanes() const {
    std::vector<WorkspaceCUDesktopLane*> leaving;
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* lane = dynamic_cast<WorkspaceCUDesktopLane*>(child); lane && lane->isLeaving()) {
            leaving.push_back(lane);
        }
    }
    return leaving;
}

std::vector<WorkspaceCUDisplayGroup>
WorkspaceCULanesView::displayGroups(const std::vector<WorkspaceCUSpaceSnapshots>& liveOptions,
                                    const std::vector<WorkspaceDisplaySnapshot>& placeholderDisplays) {
    std::vector<WorkspaceCUDisplayGroup> groups;
    for (const auto& display : placeholderDisplays) {
        groups.push_back({display, {}});
    }
    for (const auto& option : liveOptions) {
        auto found = std::find_if(groups.begin(), groups.end(), [&](const WorkspaceCUDisplayGroup& group) {
            return group.display.displayIdentifier == option.display.displayIdentifier;
        });
        if (found == groups.end()) {
            groups.push_back({option.display, {option}});
        } else {
            found->options.push_back(option);
        }
    }
    for (auto& group : groups) {
        std::stable_sort(group.options.begin(), group.options.end(),
                         [](const WorkspaceCUSpaceSnapshots& a, const WorkspaceCUSpaceSnapshots& b) {
                             if (a.space.isFullScreen != b.space.isFullScreen) {
                                 return !a.space.isFullScreen;
                             }
                             return a.space.index < b.space.index;
                         });
    }
    std::erase_if(groups, [&](const WorkspaceCUDisplayGroup& group) {
        return group.options.empty() &&
               std::find(placeholderDisplays.begin(), placeholderDisplays.end(), group.display) ==
                   placeholderDisplays.end();
    });
    return groups;
}

std::vector<WorkspaceCUCardValues> WorkspaceCULanesView::cardValues(const WorkspaceCUDisplayGroup& group,
                                                                    const std::set<std::string>& selectedOptionIDs) {
    std::vector<std::string> fullScreenIDs;
    for (const auto& option : group.options) {
        if (option.space.isFullScreen) {
            fullScreenIDs.push_back(option.id());
        }
    }
    std::vector<WorkspaceCUCardValues> values;
    for (const auto& option : group.options) {
        WorkspaceCUCardValues value;
        if (option.space.isFullScreen) {
            auto found = std::find(fullScreenIDs.begin(), fullScreenIDs.end(), option.id());
            value.number = found == fullScreenIDs.end() ? 1 : (found - fullScreenIDs.begin()) + 1;
        } else {
            value.number = option.space.index + 1;
        }
        value.layoutNumber = value.number;
        value.showsFullScreenNumber = fullScreenIDs.size() > 1;
        value.isSelected = selectedOptionIDs.contains(option.id());
        values.push_back(value);
    }
    return values;
}

void WorkspaceCULanesView::refresh() {
    auto groups = displayGroups(model_->liveOptions(), placeholderDisplays_);
    auto* column = static_cast<QVBoxLayout*>(layout());
    // A change of the displays' order slides the lanes that stay from where they stand, also mid-slide.
    std::vector<std::string> order;
    for (const auto& group : groups) {
        order.push_back(group.display.displayIdentifier);
    }
    const bool slide = hasRefreshed_ && order != shownDisplayOrder_;
    shownDisplayOrder_ = std::move(order);
    WorkspaceViewPlaces before;
    if (slide) {
        for (auto* lane : lanes_) {
            before.emplace_back(lane, lane->geometry());
        }
        for (auto running : std::exchange(slides_, {})) {
            CAAnimationDriver::shared().cancelTimedAnimation(running);
        }
    }
    std::vector<WorkspaceCUDesktopLane*> lanes;
    for (std::size_t position = 0; position < groups.size(); ++position) {
        auto found = std::find_if(lanes_.begin(), lanes_.end(), [&](WorkspaceCUDesktopLane* lane) {
            return lane->group().id() == groups[position].id();
        });
        WorkspaceCUDesktopLane* lane = nullptr;
        if (found != lanes_.end()) {
            lane = *found;
            lanes_.erase(found);
        } else {
            lane = new WorkspaceCUDesktopLane(model_, this);
            // The first lanes are there at once; later ones fade in.
            if (hasRefreshed_) {
                lane->enter();
            }
        }
        column->removeWidget(lane);
        column->insertWidget(static_cast<int>(position), lane);
        lane->setGroup(groups[position], isContentVisible_);
        lanes.push_back(lane);
    }
    std::vector<QWidget*> leaving;
    for (auto* gone : lanes_) {
        // It fades where it stood, behind the lanes that take its place.
        column->removeWidget(gone);
        gone->lower();
        gone->leave();
        leaving.push_back(gone);
    }
    lanes_ = std::move(lanes);
    hasRefreshed_ = true;
    if (slide) {
        // Where the layout puts the lanes now (their own sizes first); they then start from where they stood.
        for (auto* lane : lanes_) {
            if (lane->layout()) {
                lane->layout()->activate();
            }
        }
        column->invalidate();
        column->activate();
        const auto timing = CreateFlowMotion::Timing::of(CreateFlowMotion::laneListSpring);
        slides_ = glideWidgetsToTheirPlaces(before, timing.totalDuration(),
                                            [timing](double seconds) { return timing.progress(seconds); }, leaving);
    }
}

} // namespace Workspace
