#include "Workspace/CreateFlow/Views/WorkspaceAddLayoutsView.hpp"

#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QGraphicsEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

namespace {

std::string addLayoutsText(std::string_view key) { return WorkspaceResourceBundle::localizedString(key); }

// A display section: rounded, faintly filled, with a dashed line under its header.
class AddLayoutsSection final : public QWidget {
public:
    explicit AddLayoutsSection(QWidget* parent = nullptr) : QWidget(parent) {}
    CreateFlowDisplayHeader* header = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintCreateFlowDisplaySection(painter, *this, header ? header->geometry().bottom() + 5.5 : 0);
    }
};

// A desktop the profile already has: the tile dimmed, cut out in a circle at its lower right corner, and a check
// mark in the hole. The effect's area reaches 16 points beyond the tile so the mark is never clipped.
class KnownLayoutBadge final : public QGraphicsEffect {
public:
    explicit KnownLayoutBadge(QObject* parent) : QGraphicsEffect(parent) {}

    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(-16, -16, 16, 16); }

protected:
    void draw(QPainter* painter) override {
        const QRectF tile = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF centre = WorkspaceAddLayoutsView::badgeCentre(tile);
        QPoint offset;
        QPixmap pixels = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        {
            QPainter cut(&pixels);
            cut.setRenderHint(QPainter::Antialiasing);
            cut.setCompositionMode(QPainter::CompositionMode_Clear);
            const double radius = WorkspaceAddLayoutsView::badgeCutOutDiameter / 2;
            cut.setPen(Qt::NoPen);
            cut.setBrush(Qt::black);
            cut.drawEllipse(centre - QPointF(offset), radius, radius);
        }
        painter->save();
        painter->setOpacity(painter->opacity() * WorkspaceAddLayoutsView::dimmedOpacity);
        painter->drawPixmap(offset, pixels);
        painter->restore();
        drawMark(*painter, centre);
    }

private:
    static SwiftUI::Color color(const QColor& color) {
        return SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, color.redF(), color.greenF(), color.blueF(),
                              color.alphaF());
    }
    // "checkmark.circle.fill", 15 points semibold, in palette rendering: the mark in the background colour, the
    // circle in the tertiary one.
    void drawMark(QPainter& painter, QPointF centre) const {
        const auto* widget = qobject_cast<const QWidget*>(parent());
        const QPalette palette = widget ? widget->palette() : QPalette();
        QColor tertiary = palette.color(QPalette::WindowText);
        tertiary.setAlphaF(0.3f);
        const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
        const auto image = SFSymbols::symbolQImage(SwiftUI::Image::systemName("checkmark.circle.fill")
                                                       .font(15, SwiftUI::FontWeight::semibold)
                                                       .symbolRenderingMode(SwiftUI::SymbolRenderingMode::palette)
                                                       .foregroundStyle({color(palette.color(QPalette::Window)),
                                                                         color(tertiary)}),
                                                   dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light, 15);
        if (image.isNull()) {
            return;
        }
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                                 size.height()),
                          image);
    }
};

} // namespace

WorkspaceAddLayoutsView::WorkspaceAddLayoutsView(SwiftUI::Binding<WorkspaceProfile> profile,
                                                 std::shared_ptr<WorkspaceCUViewModel> model,
                                                 std::function<void(const std::vector<Foundation::UUID>&)> onAdded,
                                                 bool allowsMultipleSelection, bool isUpdating, QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)), model_(std::move(model)), onAdded_(std::move(onAdded)),
      allowsMultipleSelection_(allowsMultipleSelection), isUpdating_(isUpdating) {
    setFixedWidth(sheetWidth);
    setMinimumHeight(minimumHeight);
    setMaximumHeight(maximumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new QLabel(QString::fromStdString(addLayoutsText(isUpdating_ ? "Update Layout" : "Add Layouts")), this);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    // Padded by its row: a label's own margins give way to its frame's once it is polished.
    auto* titleRow = new QVBoxLayout();
    titleRow->setContentsMargins(24, 16, 24, 16);
    titleRow->addWidget(title_);
    column->addLayout(titleRow);

    auto* body = new QWidget(this);
    content_ = new QStackedLayout(body);
    // Loading: the circular progress indicator in the middle.
    auto* loading = new QWidget(body);
    auto* loadingLayout = new QVBoxLayout(loading);
    progress_ = new SFSymbols::SymbolProgressIndicator(32, loading);
    loadingLayout->addWidget(progress_, 0, Qt::AlignCenter);
    // Nothing to add: the empty state at its own height, across the whole width.
    auto* nothing = new QWidget(body);
    auto* nothingLayout = new QVBoxLayout(nothing);
    nothingLayout->setContentsMargins(0, 0, 0, 0);
    empty_ = new SFSymbols::SymbolEmptyStatePanel(
        {"folder", true, false, addLayoutsText("No new layouts on any desktop"), ""}, nothing);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nothingLayout->addStretch(1);
    nothingLayout->addWidget(empty_);
    nothingLayout->addStretch(1);
    // The sections: the scroll view asks for their whole height, and grows no taller.
    scroll_ = new CreateFlowMeasuredScrollArea({}, true, body);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sections_ = new QWidget();
    auto* stack = new QVBoxLayout(sections_);
    stack->setContentsMargins(24, 8, 24, 16);
    stack->setSpacing(16);
    scroll_->setWidget(sections_);
    content_->addWidget(loading);
    content_->addWidget(nothing);
    content_->addWidget(scroll_);
    column->addWidget(body, 1);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(24, 16, 24, 16);
    summary_ = new QLabel(this);
    // The caption font, in the secondary colour of the scheme it is drawn in.
    QFont caption = summary_->font();
    caption.setPixelSize(10);
    summary_->setFont(caption);
    SwiftUI::followEnvironment(*summary_, [label = summary_](const SwiftUI::EnvironmentValues& environment) {
        const auto secondary = SwiftUI::Color::secondary().resolve(environment);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         QColor::fromRgbF(secondary.red, secondary.green, secondary.blue, secondary.opacity));
        label->setPalette(colours);
    });
    footer->addWidget(summary_);
    footer->addStretch(1);
    cancel_ = new QPushButton(QString::fromStdString(addLayoutsText("Cancel")), this);
    confirm_ = new QPushButton(QString::fromStdString(addLayoutsText(isUpdating_ ? "Update" : "Add")), this);
    confirm_->setDefault(true);
    footer->addWidget(cancel_);
    footer->addWidget(confirm_);
    column->addLayout(footer);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    QObject::connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    observeModel();
}

// The framework ends a view's tasks with the view.
WorkspaceAddLayoutsView::~WorkspaceAddLayoutsView() = default;

QColor WorkspaceAddLayoutsView::sheetBackground(SwiftUI::ColorScheme scheme) {
    // The quinary level of the content colour in the dark appearance; nothing in the light one.
    return scheme == SwiftUI::ColorScheme::dark ? QColor::fromRgbF(1, 1, 1, 0.05f) : QColor(Qt::transparent);
}

void WorkspaceAddLayoutsView::paintEvent(QPaintEvent*) {
    const QColor background = sheetBackground(SwiftUI::environment(*this).colorScheme);
    if (background.alpha() > 0) {
        QPainter painter(this);
        painter.fillRect(rect(), background);
    }
}

std::vector<WorkspaceCUSpaceSnapshots> WorkspaceAddLayoutsView::eligibleOptions() const {
    std::vector<WorkspaceCUSpaceSnapshots> eligible;
    for (const auto& option : model_->liveOptions()) {
        if (!option.space.isFullScreen && !option.windows.empty()) {
            eligible.push_back(option);
        }
    }
    return eligible;
}

std::set<std::string> WorkspaceAddLayoutsView::newOptionIDs() const {
    std::set<std::string> ids;
    for (const auto& option : model_->newLiveOptions(profile_.get())) {
        if (!option.space.isFullScreen) {
            ids.insert(option.id());
        }
    }
    return ids;
}

std::vector<WorkspaceCUSpaceSnapshots> WorkspaceAddLayoutsView::selectedOptions() const {
    auto fresh = newOptionIDs();
    std::vector<WorkspaceCUSpaceSnapshots> selected;
    for (const auto& option : eligibleOptions()) {
        auto id = option.id();
        if (pendingOptionIDs_.contains(id) && fresh.contains(id)) {
            selected.push_back(option);
        }
    }
    return selected;
}

std::vector<WorkspaceAddLayoutsDisplayGroup> WorkspaceAddLayoutsView::displayGroups() const {
    std::vector<WorkspaceAddLayoutsDisplayGroup> groups;
    for (const auto& option : eligibleOptions()) {
        auto found = std::find_if(groups.begin(), groups.end(), [&](const WorkspaceAddLayoutsDisplayGroup& group) {
            return group.display.displayIdentifier == option.display.displayIdentifier;
        });
        if (found == groups.end()) {
            groups.push_back({option.display, {option}});
        } else {
            found->options.push_back(option);
        }
    }
    return groups;
}

WorkspaceBinding WorkspaceAddLayoutsView::previewLayout(const WorkspaceCUSpaceSnapshots& option) {
    const auto id = option.windows.empty() ? Foundation::UUID() : option.windows.front().uuid;
    return WorkspaceBinding(id, option.display, option.windows, std::nullopt);
}

void WorkspaceAddLayoutsView::toggle(const std::string& optionID) {
    if (!newOptionIDs().contains(optionID)) {
        return;
    }
    if (pendingOptionIDs_.contains(optionID)) {
        pendingOptionIDs_.erase(optionID);
    } else if (allowsMultipleSelection_) {
        pendingOptionIDs_.insert(optionID);
    } else {
        pendingOptionIDs_ = {optionID};
    }
    refresh();
}

void WorkspaceAddLayoutsView::cancel() {
    capturing_.cancel();
    loading_.cancel();
    if (dismiss_) {
        auto dismiss = dismiss_;
        dismiss();
    }
}

void WorkspaceAddLayoutsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && confirm_->isEnabled()) {
        confirm();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspaceAddLayoutsView::start() {
    if (loading_.wasStarted()) {
        return;
    }
    loading_.start(loadCreateFlowLiveSpaces(model_, this, [this] {
        hasLoadedLiveSpaces_ = true;
        refresh();
    }));
}

void WorkspaceAddLayoutsView::confirm() {
    if (isCapturing_ || selectedOptions().empty()) {
        return;
    }
    isCapturing_ = true;
    refresh();
    capturing_.start(Concurrency::spawn(Concurrency::MainActor::shared(),
                                        [weak = QPointer<WorkspaceAddLayoutsView>(this)]() -> Concurrency::Task<void> {
                                            if (weak) {
                                                co_await weak->capture();
                                            }
                                        }));
}

Concurrency::Task<void> WorkspaceAddLayoutsView::capture() {
    QPointer<WorkspaceAddLayoutsView> weak(this);
    auto model = model_;
    auto profile = profile_;
    auto onAdded = onAdded_;
    auto edited = profile.get();
    auto ids = pendingOptionIDs_;
    auto added = co_await model->addLayouts(ids, edited);
    // A closed sheet writes nothing, whatever the capture returned.
    if (added && !Concurrency::isCancelled()) {
        // One write; the opener's binding makes it and the opener's placing one undo step.
        profile.set(edited);
        if (onAdded) {
            onAdded(*added);
        }
        if (weak && weak->dismiss_) {
            auto dismiss = weak->dismiss_;
            dismiss();
        }
        co_return;
    }
    if (!weak) {
        co_return;
    }
    weak->isCapturing_ = false;
    if (!Concurrency::isCancelled()) {
        weak->presentCaptureError();
    }
    weak->refresh();
}

void WorkspaceAddLayoutsView::presentCaptureError() {
    isCaptureErrorPresented_ = true;
    QPointer<WorkspaceAddLayoutsView> weak(this);
    auto message = addLayoutsText(WorkspaceCUViewModel::spaceChangedMessageKey());
    auto window = WidgetWindowContent::windowOfWidget(this);
    // Its own task: closing the alert is the user's, not the capture's.
    alerting_.start(Concurrency::spawn(Concurrency::MainActor::shared(),
                                       [weak, message = std::move(message),
                                        window = std::move(window)]() mutable -> Concurrency::Task<void> {
                                           co_await informWorkspaceSheet(std::move(message), std::move(window));
                                           if (weak) {
                                               weak->isCaptureErrorPresented_ = false;
                                           }
                                       }));
}

void WorkspaceAddLayoutsView::observeModel() {
    followCreateFlowObservation(this, [this] { refresh(); });
}

WorkspaceLayoutFileView* WorkspaceAddLayoutsView::tile(const std::string& optionID) const {
    auto found = tiles_.find(optionID);
    return found == tiles_.end() ? nullptr : found->second;
}

QLabel* WorkspaceAddLayoutsView::tileLabel(const std::string& optionID) const {
    auto found = tileLabels_.find(optionID);
    return found == tileLabels_.end() ? nullptr : found->second;
}

double WorkspaceAddLayoutsView::tileOpacity(const std::string& optionID) const {
    return newOptionIDs().contains(optionID) ? 1.0 : dimmedOpacity;
}

bool WorkspaceAddLayoutsView::tileShowsBadge(const std::string& optionID) const {
    auto* shown = tile(optionID);
    return shown && dynamic_cast<KnownLayoutBadge*>(shown->graphicsEffect());
}

QPointF WorkspaceAddLayoutsView::badgeCentre(const QRectF& tile) {
    return tile.center() + QPointF(48.5 - 26, 48.5 - 26);
}

void WorkspaceAddLayoutsView::refresh() {
    auto fresh = newOptionIDs();
    // Keep the choice to desktops that are still new; not on the first look.
    if (lastNewOptionIDs_ && *lastNewOptionIDs_ != fresh) {
        std::set<std::string> kept;
        for (const auto& id : pendingOptionIDs_) {
            if (fresh.contains(id)) {
                kept.insert(id);
            }
        }
        pendingOptionIDs_ = std::move(kept);
    }
    lastNewOptionIDs_ = fresh;

    auto selected = selectedOptions();
    summary_->setText(QString::fromStdString(createFlowSelectionSummary(selected)));
    confirm_->setEnabled(!selected.empty() && !isCapturing_);
    if (!hasLoadedLiveSpaces_) {
        content_->setCurrentIndex(0);
        return;
    }
    if (eligibleOptions().empty()) {
        content_->setCurrentIndex(1);
        return;
    }
    content_->setCurrentIndex(2);
    rebuildSections();
    updateSelection();
    scroll_->contentChanged();
}

void WorkspaceAddLayoutsView::updateSelection() {
    const auto fresh = newOptionIDs();
    for (const auto& [id, tileView] : tiles_) {
        const bool isSelected = fresh.contains(id) && pendingOptionIDs_.contains(id);
        if (tileView->fields().isSelected != isSelected) {
            auto fields = tileView->fields();
            fields.isSelected = isSelected;
            tileView->setFields(std::move(fields));
        }
        const double target = isSelected ? 1 : 0;
        auto found = selection_.find(id);
        if (found == selection_.end()) {
            found = selection_
                        .emplace(id, std::make_unique<CreateFlowAnimatedValue>(
                                         target, CreateFlowMotion::Timing::of(
                                                     CreateFlowMotion::Curve::easeInOut(selectionDuration)),
                                         [this, id](double amount) { showSelection(id, amount); }))
                        .first;
        } else {
            found->second->animate(target);
        }
        // Also on tiles just built: from where the look stands.
        showSelection(id, found->second->value());
    }
    std::erase_if(selection_, [&](const auto& entry) { return !tiles_.contains(entry.first); });
}

void WorkspaceAddLayoutsView::showSelection(const std::string& optionID, double amount) {
    if (auto* tileView = tile(optionID)) {
        tileView->setSelectionAmount(amount);
    }
    if (auto* label = tileLabel(optionID)) {
        // The primary colour toward the accent; half as strong on a desktop the profile has.
        const QColor primary = palette().color(QPalette::WindowText);
        const QColor accent = WorkspaceLayoutFileView::accentColor();
        const auto mix = [amount](double from, double to) { return from + (to - from) * amount; };
        const bool isNew = builtSections_ && builtSections_->second.contains(optionID);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         QColor::fromRgbF(mix(primary.redF(), accent.redF()), mix(primary.greenF(), accent.greenF()),
                                          mix(primary.blueF(), accent.blueF()),
                                          mix(primary.alphaF(), accent.alphaF()) * (isNew ? 1 : 0.5)));
        label->setPalette(colours);
    }
}

void WorkspaceAddLayoutsView::rebuildSections() {
    auto groups = displayGroups();
    auto freshIDs = newOptionIDs();
    if (builtSections_ && builtSections_->first == groups && builtSections_->second == freshIDs) {
        return;
    }
    builtSections_ = std::pair(std::move(groups), std::move(freshIDs));
    auto* stack = static_cast<QVBoxLayout*>(sections_->layout());
    while (auto* item = stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    tiles_.clear();
    tileStacks_.clear();
    tileLabels_.clear();
    const auto& fresh = builtSections_->second;
    for (const auto& group : builtSections_->first) {
        auto* section = new AddLayoutsSection(sections_);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        auto name = group.display.resolvedName();
        section->header = new CreateFlowDisplayHeader(section);
        section->header->setName(QString::fromStdString(name ? *name : group.display.displayIdentifier));
        column->addWidget(section->header);
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(16);
        grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int columns = std::max(1, (sheetWidth - 48 - 24 + 16) / (100 + 16));
        int position = 0;
        for (const auto& option : group.options) {
            const auto id = option.id();
            const bool isNew = fresh.contains(id);
            const bool isSelected = isNew && pendingOptionIDs_.contains(id);
            auto* tileStack = new QWidget(section);
            tileStack->setFixedWidth(100);
            auto* tileColumn = new QVBoxLayout(tileStack);
            tileColumn->setContentsMargins(5, 10, 5, 8);
            tileColumn->setSpacing(8);
            QPointer<WorkspaceAddLayoutsView> weak(this);
            WorkspaceLayoutFileView::Fields fields;
            fields.binding = previewLayout(option);
            fields.iconSize = 52;
            fields.isSelected = isSelected;
            fields.showInferredName = false;
            fields.select = [weak, id] {
                if (weak) {
                    weak->toggle(id);
                }
            };
            auto* tileView = new WorkspaceLayoutFileView(std::move(fields), tileStack);
            tileView->setEnabled(isNew);
            if (!isNew) {
                tileView->setGraphicsEffect(new KnownLayoutBadge(tileView));
            }
            tileColumn->addWidget(tileView, 0, Qt::AlignHCenter);
            auto* label = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedFormat(
                                         "Desktop %lld", {static_cast<long long>(option.space.index + 1)})),
                                     tileStack);
            QFont labelFont = label->font();
            labelFont.setPixelSize(12);
            labelFont.setWeight(QFont::Medium);
            label->setFont(labelFont);
            label->setAlignment(Qt::AlignHCenter);
            tileColumn->addWidget(label);
            grid->addWidget(tileStack, position / columns, position % columns);
            tiles_[id] = tileView;
            tileStacks_[id] = tileStack;
            tileLabels_[id] = label;
            ++position;
        }
        column->addLayout(grid);
        stack->addWidget(section);
    }
    stack->addStretch(1);
}

// MARK: - Registration

void registerWorkspaceAddLayoutsSheet() {
    WorkspaceAddLayoutsSheetSlot::setFactory([](WorkspaceAddLayoutsSheetRequest request) -> bool {
        if (!request.presentingWindow || !request.store) {
            return false;
        }
        auto model = WorkspaceCUViewModel::make(request.store, request.profile.get());
        auto* view = new WorkspaceAddLayoutsView(request.profile, model, request.onAdded,
                                                 request.allowsMultipleSelection, request.isUpdating);
        auto sheet = NSWindow::make(CGRectZero, NSWindowStyleMaskTitled);
        auto hosting = std::make_shared<NSHostingController>(view);
        hosting->setSizingOptions(NSHostingSizingOptionsIntrinsicContentSize);
        NSWindowSetContentViewController(*sheet, hosting);
        std::weak_ptr<NSWindow> weakSheet = sheet;
        std::weak_ptr<NSWindow> weakParent = request.presentingWindow;
        view->setDismiss([weakSheet, weakParent] {
            auto shown = weakSheet.lock();
            auto parent = weakParent.lock();
            if (shown && parent) {
                parent->endSheet(shown);
            }
        });
        auto onDismissed = request.onDismissed;
        if (!request.presentingWindow->beginSheet(sheet, [sheet, hosting, onDismissed](NSModalResponse) {
                if (onDismissed) {
                    onDismissed();
                }
                // The content goes on the next pass: the dismissal may come from inside it.
                Foundation::DispatchQueue::main().async([sheet] { sheet->setContent(nullptr); });
            })) {
            return false;
        }
        view->start();
        return true;
    });
}

} // namespace Workspace
