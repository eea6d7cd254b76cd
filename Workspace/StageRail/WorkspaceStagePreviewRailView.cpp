#include "Workspace/StageRail/WorkspaceStagePreviewRailView.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/StageRail/WorkspaceStagePulsButton.hpp"
#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"
#include "Workspace/StageRail/WorkspaceStageStashSection.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Events/NSEvent+Publisher.hpp"

#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

using Edge = WorkspaceStageConfiguration::Edge;

// The strip's glass: its children lay themselves out, it paints the plate and reports its size.
class StageRailStrip final : public QWidget {
public:
    StageRailStrip(Utils::LiquidGlassStyle style, SwiftUI::ColorScheme scheme, QWidget* parent)
        : QWidget(parent), style_(std::move(style)), scheme_(scheme) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        StageRailPainting::paintGlassPlate(painter, QRectF(rect()), StageRailLayout::stripCornerRadius, style_, scheme_,
                                           false);
    }

private:
    Utils::LiquidGlassStyle style_;
    SwiftUI::ColorScheme scheme_;
};

// "No Workspaces": what the list shows without profiles.
class StageRailEmptyState final : public QWidget {
public:
    StageRailEmptyState(Utils::LiquidGlassStyle style, SwiftUI::ColorScheme scheme, QWidget* parent)
        : QWidget(parent), style_(std::move(style)), scheme_(scheme) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        auto* symbol = new QLabel(this);
        symbol->setFixedSize(22, 22);
        column->addWidget(symbol);
        symbolLabel_ = symbol;
        auto* title = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedString("No Workspaces")), this);
        title->setFont(StageRailPainting::systemFont(13, QFont::DemiBold));
        auto* caption = new QLabel(
            QString::fromStdString(
                WorkspaceResourceBundle::localizedString("Create a workspace from the currently visible Space.")),
            this);
        caption->setFont(StageRailPainting::systemFont(11));
        caption->setWordWrap(true);
        for (auto* label : {title, caption}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, label == title ? StageRailPainting::primaryColor(scheme)
                                                                  : StageRailPainting::secondaryColor(scheme));
            label->setPalette(palette);
            column->addWidget(label);
        }
        setFixedWidth(170 + 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        StageRailPainting::paintGlassPlate(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 8, style_, scheme_, true);
        if (symbolLabel_) {
            StageRailPainting::paintSymbol(painter, "square.stack.3d.up.slash",
                                           QRectF(symbolLabel_->geometry()), 17, SwiftUI::FontWeight::regular,
                                           StageRailPainting::secondaryColor(scheme_));
        }
    }

private:
    Utils::LiquidGlassStyle style_;
    SwiftUI::ColorScheme scheme_;
    QPointer<QLabel> symbolLabel_;
};

std::vector<Foundation::UUID> stageRailProfileIDs(const std::vector<WorkspaceProfile>& profiles) {
    std::vector<Foundation::UUID> ids;
    ids.reserve(profiles.size());
    for (const auto& profile : profiles) {
        ids.push_back(profile.id);
    }
    return ids;
}

// The stored profiles in the order of `ids`; profiles the order does not name keep their place at the end.
std::vector<WorkspaceProfile> stageRailReordered(const std::vector<WorkspaceProfile>& profiles,
                                                 const std::vector<Foundation::UUID>& ids) {
    std::vector<WorkspaceProfile> ordered;
    std::vector<bool> taken(profiles.size(), false);
    for (const auto& id : ids) {
        for (std::size_t index = 0; index < profiles.size(); ++index) {
            if (!taken[index] && profiles[index].id == id) {
                taken[index] = true;
                ordered.push_back(profiles[index]);
                break;
            }
        }
    }
    for (std::size_t index = 0; index < profiles.size(); ++index) {
        if (!taken[index]) {
            ordered.push_back(profiles[index]);
        }
    }
    return ordered;
}

} // namespace

WorkspaceStagePreviewRailView::WorkspaceStagePreviewRailView(std::shared_ptr<NSScreen> screen,
                                                             std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel,
                                                             Utils::LiquidGlassStyle glassEffectStyle, double blurOutset,
                                                             std::optional<SwiftUI::ColorScheme> systemColorScheme,
                                                             QWidget* parent)
    : QWidget(parent), screen_(std::move(screen)), viewModel_(std::move(viewModel)),
      glassEffectStyle_(std::move(glassEffectStyle)), blurOutset_(blurOutset),
      systemColorScheme_(systemColorScheme.value_or(SwiftUI::systemColorScheme(*this))),
      followsSystemScheme_(!systemColorScheme) {
    setAttribute(Qt::WA_TranslucentBackground);
    forceColorScheme();
    backdrop_ = new Utils::FeatheredBlurView(backdropConfiguration(), this);
    backdrop_->setAttribute(Qt::WA_TransparentForMouseEvents);
    backdrop_->hide();
    QPointer<WorkspaceStagePreviewRailView> weak(this);
    SFSymbols::refreshOnChange(this, [weak] {
        if (!weak) {
            return;
        }
        (void)weak->viewModel_->gap();
        const bool visible = weak->viewModel_->isVisible();
        weak->rebuild();
        if (!weak->shownState_ || *weak->shownState_ != visible) {
            weak->shownState_ = visible;
            weak->animateSlide(visible);
            if (visible) {
                weak->updateRailFrame();
            }
        }
        weak->placeStrip();
    });
    wheelEvents_.push_back(Utils::publisher(Utils::MonitorScope::local, NSEventMaskFromType(NSEventTypeScrollWheel))
                               .sink([weak](const Utils::EventOutput& event) {
                                   if (weak && event) {
                                       weak->handleScrollWheel(*event);
                                   }
                               }));
}

WorkspaceStagePreviewRailView::~WorkspaceStagePreviewRailView() {
    if (slideAnimation_ != 0) {
        CAAnimationDriver::shared().cancelTimedAnimation(slideAnimation_);
    }
    wheelEvents_.clear();
}

Utils::FeatheredBlurConfiguration WorkspaceStagePreviewRailView::backdropConfiguration() {
    Utils::FeatheredBlurConfiguration configuration;
    configuration.blurRadius = 2;
    configuration.featherWidth = 50;
    configuration.cornerRadius = StageRailLayout::stripCornerRadius;
    configuration.tintColor = NSColor::colorWithSRGBRed(0, 0, 0, 0.08);
    configuration.dimmingAmount = 0;
    return configuration;
}

void WorkspaceStagePreviewRailView::replaceInputs(std::shared_ptr<NSScreen> screen,
                                                  Utils::LiquidGlassStyle glassEffectStyle, double blurOutset) {
    if (screen_ == screen && glassEffectStyle_ == glassEffectStyle && blurOutset_ == blurOutset) {
        return;
    }
    screen_ = std::move(screen);
    glassEffectStyle_ = std::move(glassEffectStyle);
    blurOutset_ = blurOutset;
    forceColorScheme();
    builtFrom_.reset();
    rebuild();
    updateRailFrame();
    placeStrip();
}

SwiftUI::ColorScheme WorkspaceStagePreviewRailView::colorScheme() const {
    return StageRailPainting::schemeOf(glassEffectStyle_, systemColorScheme_);
}

// Whatever reads its scheme from where it is drawn (the buttons' glass) draws in the rail's.
void WorkspaceStagePreviewRailView::forceColorScheme() {
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(colorScheme()));
}

bool WorkspaceStagePreviewRailView::isShown() const {
    return viewModel_->isVisible() && !(measuredRailSize_.width == 0 && measuredRailSize_.height == 0);
}

CGSize WorkspaceStagePreviewRailView::slideOffset() const {
    const CGSize hidden = StageRailLayout::hiddenOffset(viewModel_->edge(), viewModel_->gap(), measuredRailSize_, blurOutset_);
    const double remaining = 1 - slideProgress_;
    return CGSizeMake(hidden.width * remaining, hidden.height * remaining);
}

std::vector<WorkspaceStagePreviewProfileCard*> WorkspaceStagePreviewRailView::cards() const {
    std::vector<WorkspaceStagePreviewProfileCard*> cards;
    if (!stack_ || !builtFrom_) {
        return cards;
    }
    // In the stack's order, which a reorder changes without making the cards again.
    for (const auto& id : builtFrom_->profileIDs) {
        auto* slot = dynamic_cast<Utils::ReorderableStackSlot*>(stack_->slotOf(id));
        if (auto* card = slot ? dynamic_cast<WorkspaceStagePreviewProfileCard*>(slot->content()) : nullptr) {
            cards.push_back(card);
        }
    }
    return cards;
}

QWidget* WorkspaceStagePreviewRailView::makeList(QWidget* parent) {
    const auto& store = viewModel_->store();
    const bool vertical = StageRailLayout::isVertical(viewModel_->edge());
    auto* holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(12, 12, 12, 12);
    stack_ = nullptr;
    if (!store || store->profiles().empty()) {
        auto* empty = new StageRailEmptyState(glassEffectStyle_, colorScheme(), holder);
        emptyState_ = empty;
        padding->addWidget(empty);
        return holder;
    }
    emptyState_ = nullptr;
    std::weak_ptr<WorkspaceStore> weakStore = store;
    SwiftUI::Binding<std::vector<Foundation::UUID>> order(
        [weakStore] {
            auto strong = weakStore.lock();
            return strong ? stageRailProfileIDs(strong->profiles()) : std::vector<Foundation::UUID>{};
        },
        [weakStore](std::vector<Foundation::UUID> ids) {
            if (auto strong = weakStore.lock()) {
                strong->setProfiles(stageRailReordered(strong->profiles(), ids), true);
            }
        });
    const auto model = viewModel_;
    const auto style = glassEffectStyle_;
    const auto scheme = colorScheme();
    const double scale = screen_ ? screen_->backingScaleFactor() : 2;
    auto content = [weakStore, model, style, scheme, scale](const Foundation::UUID& id, bool isDragging) -> QWidget* {
        WorkspaceStagePreviewProfileCard::Fields fields;
        fields.store = weakStore.lock();
        if (fields.store) {
            for (const auto& profile : fields.store->profiles()) {
                if (profile.id == id) {
                    fields.profile = profile;
                    break;
                }
            }
        }
        fields.cardWidth = StageRailLayout::cardWidth;
        fields.isDragging = isDragging;
        fields.glassEffectStyle = style;
        fields.colorScheme = scheme;
        fields.displayScale = scale;
        fields.select = [model, id] { model->select(id); };
        return new WorkspaceStagePreviewProfileCard(std::move(fields));
    };
    auto strategy = vertical ? Utils::ReorderableForEachStrategy::vertical(Utils::StackHorizontalAlignment::center)
                             : Utils::ReorderableForEachStrategy::horizontal(Utils::StackVerticalAlignment::center);
    auto* stack = new Utils::ReorderableStack<Foundation::UUID>(std::move(order), strategy, StageRailLayout::stripSpacing,
                                                                 true, std::move(content), holder);
    stack_ = stack;
    padding->addWidget(stack);
    return holder;
}

bool WorkspaceStagePreviewRailView::BuiltFrom::isReorderingOf(const BuiltFrom& other) const {
    if (edge != other.edge || hasStash != other.hasStash || profiles.size() != other.profiles.size()) {
        return false;
    }
    return std::all_of(profiles.begin(), profiles.end(), [&](const WorkspaceProfile& profile) {
        return std::find(other.profiles.begin(), other.profiles.end(), profile) != other.profiles.end();
    });
}

void WorkspaceStagePreviewRailView::rebuild() {
    const auto& store = viewModel_->store();
    BuiltFrom from;
    from.edge = viewModel_->edge();
    if (store) {
        from.profiles = store->profiles();
        from.profileIDs = stageRailProfileIDs(from.profiles);
        from.hasStash = store->stashedWorkspace().has_value();
    }
    if (builtFrom_ && *builtFrom_ == from) {
        return;
    }
    // Only the order changed, as with each step of a card's drag: the stack lays its cards out again and the drag
    // it holds goes on.
    if (builtFrom_ && stack_ && from.isReorderingOf(*builtFrom_)) {
        builtFrom_ = std::move(from);
        stack_->reload();
        return;
    }
    builtFrom_ = from;
    delete strip_.data();

    const bool vertical = StageRailLayout::isVertical(from.edge);
    const auto axis = vertical ? StageRailAxis::vertical : StageRailAxis::horizontal;
    const double scale = screen_ ? screen_->backingScaleFactor() : 2;
    const CGRect screenFrame = screen_ ? CGRectStandardize(screen_->frame()) : CGRectMake(0, 0, width(), height());
    const CGSize container = StageRailLayout::containerSize(CGSizeMake(width(), height()), screenFrame.size);
    const NSEdgeInsets insets = screen_ ? screen_->safeAreaInsets() : NSEdgeInsets{};

    auto* strip = new StageRailStrip(glassEffectStyle_, colorScheme(), this);
    strip_ = strip;
    QBoxLayout* outer = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(strip)) : new QHBoxLayout(strip);
    outer->setSpacing(12);
    if (vertical) {
        outer->setContentsMargins(0, 0, 0, 8);
    } else {
        outer->setContentsMargins(0, from.edge == Edge::top ? static_cast<int>(insets.top) : 0, 8,
                                  from.edge == Edge::bottom ? static_cast<int>(insets.bottom) : 0);
    }
    auto* listAndButton = new QWidget(strip);
    QBoxLayout* inner = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(listAndButton)) : new QHBoxLayout(listAndButton);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(vertical ? 0 : 12);

    QWidget* list = makeList(listAndButton);
    list_ = list;
    const QSize natural = list->sizeHint();
    const double maximum =
        StageRailLayout::maximumListLength(vertical, vertical ? container.height : container.width, from.hasStash);
    scrollView_ = nullptr;
    if ((vertical ? natural.height() : natural.width()) <= maximum) {
        inner->addWidget(list, 0, Qt::AlignCenter);
    } else {
        list->resize(natural);
        auto* scroll = new WorkspaceStageFadeScrollView(vertical ? Qt::Vertical : Qt::Horizontal, StageRailLayout::fadeLength,
                                                        list, {}, listAndButton);
        if (vertical) {
            scroll->setFixedSize(natural.width(), static_cast<int>(maximum));
        } else {
            scroll->setFixedSize(static_cast<int>(maximum), natural.height());
        }
        scrollView_ = scroll;
        inner->addWidget(scroll, 0, Qt::AlignCenter);
    }
    createButton_ = new WorkspaceStagePulsButton(viewModel_, axis, glassEffectStyle_, listAndButton);
    inner->addWidget(createButton_, 0, Qt::AlignCenter);
    outer->addWidget(listAndButton, 0, Qt::AlignCenter);
    stashSection_ = new WorkspaceStageStashSection(viewModel_, axis, glassEffectStyle_, colorScheme(), scale, strip);
    outer->addWidget(stashSection_, 0, Qt::AlignCenter);
    outer->activate();
    strip->adjustSize();
    strip->show();
    const QSize size = strip->sizeHint();
    strip->resize(size);
    stripSizeChanged(CGSizeMake(size.width(), size.height()));
}

void WorkspaceStagePreviewRailView::stripSizeChanged(CGSize size) {
    const CGRect screenFrame = screen_ ? CGRectStandardize(screen_->frame()) : CGRectMake(0, 0, width(), height());
    const auto measured = StageRailLayout::measuredSize(size, screenFrame.size);
    if (!measured) {
        return;
    }
    if (!CGSizeEqualToSize(*measured, measuredRailSize_)) {
        measuredRailSize_ = *measured;
    }
    updateRailFrame();
    placeStrip();
}

void WorkspaceStagePreviewRailView::updateRailFrame() {
    if (measuredRailSize_.width == 0 && measuredRailSize_.height == 0) {
        return;
    }
    if (!screen_) {
        return;
    }
    const CGRect frame = StageRailLayout::railFrame(viewModel_->edge(), viewModel_->gap(), measuredRailSize_,
                                                    screen_->frame(), screen_->safeAreaInsets());
    const auto current = viewModel_->railFrame();
    if (!current || !CGRectEqualToRect(*current, frame)) {
        viewModel_->setRailFrame(frame);
    }
}

void WorkspaceStagePreviewRailView::placeStrip() {
    if (!strip_) {
        return;
    }
    const Edge edge = viewModel_->edge();
    const QSize size(static_cast<int>(std::lround(measuredRailSize_.width)), static_cast<int>(std::lround(measuredRailSize_.height)));
    strip_->resize(size);
    double x = (width() - size.width()) / 2.0;
    double y = (height() - size.height()) / 2.0;
    switch (edge) {
    case Edge::left:
        x = 0;
        break;
    case Edge::right:
        x = width() - size.width();
        break;
    case Edge::top:
        y = 0;
        break;
    case Edge::bottom:
        y = height() - size.height();
        break;
    }
    const CGSize gap = StageRailLayout::gapOffset(edge, viewModel_->gap());
    const CGSize slide = slideOffset();
    strip_->move(static_cast<int>(std::lround(x + gap.width + slide.width)),
                 static_cast<int>(std::lround(y + gap.height + slide.height)));
    // Invisible until measured once.
    const bool measured = !(measuredRailSize_.width == 0 && measuredRailSize_.height == 0);
    strip_->setVisible(measured);
    if (backdrop_) {
        const QRect placed = strip_->geometry();
        const CGRect around = StageRailLayout::backdropRect(
            edge, viewModel_->gap(), CGRectMake(placed.x(), placed.y(), placed.width(), placed.height()), blurOutset_);
        backdrop_->setGeometry(QRectF(around.origin.x, around.origin.y, around.size.width, around.size.height).toRect());
        backdrop_->setVisible(measured);
        backdrop_->lower();
    }
    update();
}

void WorkspaceStagePreviewRailView::animateSlide(bool shown) {
    if (slideAnimation_ != 0) {
        const auto running = slideAnimation_;
        slideAnimation_ = 0;
        CAAnimationDriver::shared().cancelTimedAnimation(running);
    }
    const double from = slideProgress_;
    const double to = shown ? 1 : 0;
    if (from == to) {
        return;
    }
    QPointer<WorkspaceStagePreviewRailView> weak(this);
    // A critically damped spring: it settles without overshoot.
    slideAnimation_ = CAAnimationDriver::shared().addTimedAnimation(
        shown ? WorkspacePreviewWindowController::showDuration : WorkspacePreviewWindowController::hideDuration,
        [weak, from, to](double progress) {
            if (!weak) {
                return;
            }
            const double t = std::clamp(progress, 0.0, 1.0);
            const double eased = 1 - (1 + 6 * t) * std::exp(-6 * t) * (1 - t);
            weak->slideProgress_ = from + (to - from) * eased;
            weak->placeStrip();
        },
        [weak, to](bool finished) {
            if (weak && finished) {
                weak->slideAnimation_ = 0;
                weak->slideProgress_ = to;
                weak->placeStrip();
            }
        });
}

void WorkspaceStagePreviewRailView::handleScrollWheel(const NSEvent& event) {
    auto* scroll = scrollView_.data();
    if (!scroll || scroll->axis() != Qt::Horizontal) {
        return;
    }
    if (event.window() != WidgetWindowContent::windowOfWidget(this)) {
        return;
    }
    const auto window = event.window();
    const CGPoint inWindow = event.locationInWindow();
    const double contentHeight = window ? CGRectGetHeight(window->contentLayoutRect()) : height();
    QWidget* root = this;
    while (root->parentWidget()) {
        root = root->parentWidget();
    }
    const QPointF local = scroll->mapFrom(root, QPointF(inWindow.x, contentHeight - inWindow.y));
    if (!QRectF(scroll->rect()).contains(local)) {
        return;
    }
    QScrollBar* bar = scroll->horizontalScrollBar();
    const double contentWidth = scroll->widget() ? scroll->widget()->width() : 0;
    const auto offset = StageRailLayout::wheelScrolledOffset(event.scrollingDeltaX(), event.scrollingDeltaY(),
                                                             event.hasPreciseScrollingDeltas(), bar->singleStep(),
                                                             bar->value(), scroll->viewport()->width(), 0, contentWidth);
    if (offset) {
        bar->setValue(static_cast<int>(std::lround(*offset)));
    }
}

// Shown, or told the appearance changed, a rail that follows the Mac takes its scheme again.
bool WorkspaceStagePreviewRailView::event(QEvent* event) {
    if (followsSystemScheme_ &&
        (event->type() == QEvent::Show || event->type() == WidgetWindowContent::appearanceChangeEventType())) {
        if (const auto scheme = SwiftUI::systemColorScheme(*this); scheme != systemColorScheme_) {
            systemColorScheme_ = scheme;
            forceColorScheme();
            builtFrom_.reset();
            rebuild();
            placeStrip();
        }
    }
    return QWidget::event(event);
}

void WorkspaceStagePreviewRailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeStrip();
}

void WorkspaceStagePreviewRailView::paintEvent(QPaintEvent*) {}

void registerStageRailViews(std::optional<SwiftUI::ColorScheme> systemColorScheme) {
    WorkspacePreviewWindowController::setRailViewFactory(
        [systemColorScheme](const std::shared_ptr<NSWindowContent>& hostingView,
                            const std::shared_ptr<NSScreen>& screen,
                            const std::shared_ptr<WorkspaceStagePreviewRailViewModel>& model,
                            const Utils::LiquidGlassStyle& style,
                            double blurOutset) -> std::shared_ptr<NSWindowContent> {
            // The hosting view stays; only its root view is replaced.
            if (auto* hosting = dynamic_cast<WidgetWindowContent*>(hostingView.get())) {
                if (auto* shown = dynamic_cast<WorkspaceStagePreviewRailView*>(hosting->widget());
                    shown && shown->viewModel() == model) {
                    shown->replaceInputs(screen, style, blurOutset);
                    return hostingView;
                }
            }
            auto* view = new WorkspaceStagePreviewRailView(screen, model, style, blurOutset, systemColorScheme);
            if (screen) {
                const CGRect frame = CGRectStandardize(screen->frame());
                view->resize(static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
            }
            return std::make_shared<WidgetWindowContent>(view);
        });
}

} // namespace Workspace
