#include "Workspace/StageRail/WorkspaceStageStashSection.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stage/WorkspaceStageFolders.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/StashViews/StashIconBadge.hpp"
#include "Workspace/StashViews/StashNotePreviewBlock.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/HoverAwareView.hpp"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QResizeEvent>

namespace Workspace {

namespace {

QColor stashSectionColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme) {
    return SFSymbols::symbolQColor(color, scheme);
}

QLabel* stashSectionLabel(const std::string& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setFont(StageRailPainting::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The stash card's glass, accent fill and dashed edge: a layer of its own so the material lies beneath it.
class StashCardPlate final : public QWidget {
public:
    StashCardPlate(Utils::LiquidGlassStyle style, SwiftUI::ColorScheme scheme, WorkspaceStageStashCard* card)
        : QWidget(card), card_(card), style_(std::move(style)), scheme_(scheme) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(rect());
        StageRailPainting::paintGlassPlate(painter, plate, 12, style_, scheme_, true);
        QPainterPath rounded;
        rounded.addRoundedRect(plate, 12, 12);
        painter.fillPath(rounded, stashSectionColor(StashTheme::accentFill(scheme_, card_->isHovered()), scheme_));
        // Stroked inside the edge.
        const QPen pen = stashDashedBorderPen(scheme_);
        const double inset = pen.widthF() / 2;
        QPainterPath edge;
        edge.addRoundedRect(plate.adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
        painter.setPen(pen);
        painter.drawPath(edge);
    }

private:
    WorkspaceStageStashCard* card_;
    Utils::LiquidGlassStyle style_;
    SwiftUI::ColorScheme scheme_;
};

} // namespace

WorkspaceStageStashButton::WorkspaceStageStashButton(StageRailAxis axis,
                                                     Utils::LiquidGlassStyle glassEffectStyle,
                                                     SwiftUI::ColorScheme scheme,
                                                     std::function<void()> action, QWidget* parent)
    : WorkspaceStageRailButton(
          axis,
          axis == StageRailAxis::vertical
              ? Look{std::string(StashTheme::stashActionSymbolName), 12, SwiftUI::FontWeight::semibold, 2,
                     WorkspaceResourceBundle::localizedString("Stash All Desktops"), 12, 5}
              : Look{std::string(StashTheme::stashActionSymbolName), 16, SwiftUI::FontWeight::medium, 4, {}, 12, 0},
          std::move(glassEffectStyle), std::move(action), parent),
      colorScheme_(scheme) {
}

void WorkspaceStageStashButton::paintBackground(QPainter& painter, const QRectF& capsule) {
    const double radius = std::min(capsule.width(), capsule.height()) / 2;
    StageRailPainting::paintGlassPlate(painter, capsule, radius, glassEffectStyle(), colorScheme_, false);
    QPainterPath fill;
    fill.addRoundedRect(capsule, radius, radius);
    painter.fillPath(fill, stashSectionColor(StashTheme::accentFill(colorScheme_, isHovered()), colorScheme_));
}

QColor WorkspaceStageStashButton::glyphColor() const {
    return isHovered() ? stashSectionColor(StashTheme::amber(), SwiftUI::ColorScheme::dark)
                       : StageRailPainting::primaryColor(SwiftUI::ColorScheme::dark);
}

WorkspaceStageStashCard::WorkspaceStageStashCard(std::shared_ptr<WorkspaceStore> store, StashedWorkspace stashed,
                                                 double cardWidth, Utils::LiquidGlassStyle glassEffectStyle,
                                                 SwiftUI::ColorScheme scheme, double displayScale,
                                                 std::function<void()> resume, QWidget* parent)
    : QWidget(parent), stashed_(std::move(stashed)), glassEffectStyle_(std::move(glassEffectStyle)),
      colorScheme_(scheme), resume_(std::move(resume)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Made first, so the content stacks above them: the material at the bottom, the plate over it.
    MaterialView::MaterialView::Representable material(materialSettings());
    material_ = material.makeNSView();
    material_->setParent(this);
    material_->setAttribute(Qt::WA_TransparentForMouseEvents);
    plate_ = new StashCardPlate(glassEffectStyle_, colorScheme_, this);
    plate_->lower();
    material_->lower();
    windowCountText_ = WorkspaceResourceBundle::localizedFormat(
        "%lld windows", {static_cast<long long>(stashed_.windowCount())});
    if (auto provider = WorkspaceEnvironment::provider()) {
        if (auto shortcut = provider->stashConfiguration().resumeShortcut) {
            shortcutText_ = shortcut->description();
        }
    }
    const auto dark = SwiftUI::ColorScheme::dark;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* badge = new StashIconBadge(std::string(StashTheme::stashedSymbolName), 26, 6, this);
    badge->setColorScheme(dark);
    header->addWidget(badge, 0, Qt::AlignVCenter);
    auto* rows = new QVBoxLayout();
    rows->setSpacing(3);
    auto* title = new QHBoxLayout();
    title->setSpacing(4);
    title->addWidget(stashSectionLabel(WorkspaceResourceBundle::localizedString("Stash"), 13, QFont::DemiBold,
                                       StageRailPainting::primaryColor(dark), this));
    title->addStretch();
    title->addWidget(stashSectionLabel(StashTimeFormatter::relativeDescription(stashed_.stashedAt, Foundation::Date::now()),
                                       10, QFont::Normal, StageRailPainting::secondaryColor(dark), this));
    rows->addLayout(title);
    auto* detail = new QHBoxLayout();
    detail->setSpacing(4);
    detail->addWidget(stashSectionLabel(windowCountText_, 10, QFont::Normal, StageRailPainting::secondaryColor(dark), this));
    detail->addStretch();
    if (!shortcutText_.empty()) {
        detail->addWidget(stashSectionLabel(shortcutText_, 9, QFont::Medium, StageRailPainting::primaryColor(dark), this));
    }
    rows->addLayout(detail);
    header->addLayout(rows, 1);
    column->addLayout(header);

    const std::string note = stashed_.trimmedNote();
    if (!note.empty()) {
        auto* block = new StashNotePreviewBlock(note, 2, this);
        block->setColorScheme(dark);
        column->addWidget(block);
    }
    auto folders = stageFolders(stashed_.profile);
    if (!folders.empty()) {
        auto [grid, holder] = makeStageCardFolderGrid(std::move(folders), cardWidth, displayScale, 4, this);
        grid_ = grid;
        column->addWidget(holder);
    }
    setFixedWidth(static_cast<int>(cardWidth + 20));

    QPointer<WorkspaceStageStashCard> weak(this);
    Utils::onMouseInside(this, Utils::HoverAwareMode::firstMoved, [weak](bool inside) {
        if (weak && weak->hover_ != inside) {
            weak->hover_ = inside;
            weak->plate_->update();
        }
    });
    menu_ = new WorkspaceStageStashContextMenu(std::move(store), this);
}

void WorkspaceStageStashCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && !(event->modifiers() & Qt::MetaModifier);
}

void WorkspaceStageStashCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && resume_) {
        resume_();
    }
}

MaterialView::MaterialView WorkspaceStageStashCard::materialSettings() {
    return StageRailPainting::railMaterial([] { return NSColor::clearColor(); }, 0.9, 0, 5, 4, 12);
}

void WorkspaceStageStashCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    material_->setGeometry(rect());
    plate_->setGeometry(rect());
}

WorkspaceStageStashSection::WorkspaceStageStashSection(std::shared_ptr<WorkspaceStagePreviewRailViewModel> viewModel,
                                                       StageRailAxis axis, Utils::LiquidGlassStyle glassEffectStyle,
                                                       SwiftUI::ColorScheme scheme, double displayScale, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), axis_(axis), glassEffectStyle_(std::move(glassEffectStyle)),
      colorScheme_(scheme), displayScale_(displayScale) {
    setAttribute(Qt::WA_TranslucentBackground);
    stack_ = axis == StageRailAxis::vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                             : static_cast<QBoxLayout*>(new QHBoxLayout(this));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    const auto model = viewModel_;
    button_ = new WorkspaceStageStashButton(axis, glassEffectStyle_, colorScheme_, [model] { model->stash(); }, this);
    stack_->addWidget(button_, 0, Qt::AlignCenter);
    QPointer<WorkspaceStageStashSection> weak(this);
    SFSymbols::refreshOnChange(this, [weak] {
        if (!weak || !weak->viewModel_->store()) {
            return;
        }
        weak->rebuildCard(weak->viewModel_->store()->stashedWorkspace());
    });
}

void WorkspaceStageStashSection::rebuildCard(const std::optional<StashedWorkspace>& stashed) {
    if (card_ && shown_ && stashed && shown_->stashedAt == stashed->stashedAt && shown_->note == stashed->note &&
        shown_->profile == stashed->profile) {
        return;
    }
    delete card_.data();
    shown_ = stashed;
    if (!stashed) {
        return;
    }
    const auto model = viewModel_;
    auto* card = new WorkspaceStageStashCard(viewModel_->store(), *stashed, 170, glassEffectStyle_, colorScheme_,
                                             displayScale_, [model] { model->resumeStash(); });
    auto* padded = new QWidget(this);
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(12, 12, 12, 12);
    padding->addWidget(card);
    card_ = card;
    // Deleting the card leaves its empty padding behind: the padding goes with it.
    QObject::connect(card, &QObject::destroyed, padded, &QObject::deleteLater);
    stack_->insertWidget(0, padded, 0, Qt::AlignCenter);
}

} // namespace Workspace
