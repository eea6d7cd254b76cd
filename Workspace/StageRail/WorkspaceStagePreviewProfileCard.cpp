#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"

#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"

#include "Utils/Views/HoverAwareView.hpp"
#include "Utils/Views/ReorderableStack.hpp"

#include <QMouseEvent>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

double stageCardFolderSize(double cardWidth, double displayScale) {
    const double scale = displayScale > 0 ? displayScale : 1;
    return std::floor(std::max((cardWidth - 8 - 12) / 3, 0.0) * scale) / scale;
}

StageCardFolderGrid makeStageCardFolderGrid(std::vector<WorkspaceStageFolder> folders, double cardWidth,
                                            double displayScale, int bottomInset, QWidget* parent) {
    WorkspaceStagePreviewWindowFolderGrid::Fields fields;
    fields.folders = std::move(folders);
    fields.folderSize = stageCardFolderSize(cardWidth, displayScale);
    fields.displayScale = displayScale;
    fields.columnCount = 3;
    fields.folderSpacing = 6;
    StageCardFolderGrid made;
    made.grid = new WorkspaceStagePreviewWindowFolderGrid(std::move(fields), parent);
    made.holder = new QWidget(parent);
    auto* padding = new QVBoxLayout(made.holder);
    padding->setContentsMargins(4, 0, 4, bottomInset);
    padding->addWidget(made.grid, 0, Qt::AlignLeft | Qt::AlignTop);
    return made;
}

namespace {

// The card's glass plate, a layer of its own so the material sits beneath it.
class StageCardGlass final : public QWidget {
public:
    explicit StageCardGlass(WorkspaceStagePreviewProfileCard* card) : QWidget(card), card_(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        StageRailPainting::paintGlassPlate(painter, card_->plateRect(), 12, card_->fields().glassEffectStyle,
                                           card_->fields().colorScheme, true);
    }

private:
    WorkspaceStagePreviewProfileCard* card_;
};

} // namespace

MaterialView::MaterialView WorkspaceStagePreviewProfileCard::materialSettings() {
    return StageRailPainting::railMaterial([] { return NSColor::clearColor(); }, 0.9, 0, 5, 4, 12);
}

QRectF WorkspaceStagePreviewProfileCard::plateRect() const { return QRectF(rect()); }

WorkspaceStagePreviewProfileCard::WorkspaceStagePreviewProfileCard(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Made first, so the cell and the tiles stack above them.
    MaterialView::MaterialView::Representable material(materialSettings());
    material_ = material.makeNSView();
    material_->setParent(this);
    material_->setAttribute(Qt::WA_TransparentForMouseEvents);
    glass_ = new StageCardGlass(this);
    glass_->lower();
    material_->lower();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // The cell and the tiles always draw in the dark appearance, whatever the rail's scheme.
    auto* cell = new ProfileBriefCellView(fields_.profile, this);
    cell->setColorScheme(SwiftUI::ColorScheme::dark);
    cell->setFixedWidth(static_cast<int>(fields_.cardWidth));
    column->addWidget(cell);

    auto [grid, gridHolder] = makeStageCardFolderGrid(folders(), fields_.cardWidth, fields_.displayScale, 6, this);
    grid_ = grid;
    gridHolder->setFixedWidth(static_cast<int>(fields_.cardWidth));
    column->addWidget(gridHolder);
    setFixedWidth(static_cast<int>(fields_.cardWidth + 20));

    QPointer<WorkspaceStagePreviewProfileCard> weak(this);
    Utils::onMouseInside(this, Utils::HoverAwareMode::firstMoved, [weak](bool inside) {
        if (weak && weak->hover_ != inside) {
            weak->hover_ = inside;
            weak->update();
        }
    });
    menu_ = new WorkspaceStageProfileContextMenu(fields_.store, fields_.profile.id, this);
}

namespace {

bool stageCardInReorderSlot(const QWidget* card) {
    return dynamic_cast<const Utils::ReorderableStackSlot*>(card->parentWidget()) != nullptr;
}

bool stageCardPlainClick(const QMouseEvent& event) {
    return event.button() == Qt::LeftButton && !(event.modifiers() & Qt::MetaModifier);
}

} // namespace

bool WorkspaceStagePreviewProfileCard::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        if (filteredSlot_) {
            filteredSlot_->removeEventFilter(this);
        }
        filteredSlot_ = stageCardInReorderSlot(this) ? parentWidget() : nullptr;
        if (filteredSlot_) {
            filteredSlot_->installEventFilter(this);
        }
    }
    return QWidget::event(event);
}

// In the rail the stack's slot takes the press (a drag may start from it); a release that did not move the
// minimum drag distance is a click.
bool WorkspaceStagePreviewProfileCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filteredSlot_) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto& press = static_cast<QMouseEvent&>(*event);
            slotPress_ = stageCardPlainClick(press) ? std::optional<QPointF>(press.globalPosition()) : std::nullopt;
        } else if (event->type() == QEvent::MouseButtonRelease && slotPress_) {
            const auto& release = static_cast<QMouseEvent&>(*event);
            const QPointF moved = release.globalPosition() - *slotPress_;
            slotPress_.reset();
            if (std::hypot(moved.x(), moved.y()) < Utils::ReorderableStackSlot::minimumDragDistance && fields_.select) {
                fields_.select();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceStagePreviewProfileCard::mousePressEvent(QMouseEvent* event) {
    if (!stageCardPlainClick(*event) || stageCardInReorderSlot(this)) {
        event->ignore();
        return;
    }
    pressed_ = true;
}

void WorkspaceStagePreviewProfileCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && fields_.select) {
        fields_.select();
    }
}

void WorkspaceStagePreviewProfileCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    material_->setGeometry(plateRect().toRect());
    glass_->setGeometry(rect());
}

// Only the highlight: the material and the glass are the layers above it.
void WorkspaceStagePreviewProfileCard::paintEvent(QPaintEvent*) {
    if (!isHighlighted()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath highlight;
    highlight.addRoundedRect(plateRect(), 12, 12);
    painter.fillPath(highlight, fields_.colorScheme == SwiftUI::ColorScheme::light
                                    ? StageRailPainting::accentColor(SwiftUI::ColorScheme::light, 0.35)
                                    : StageRailPainting::primaryColor(SwiftUI::ColorScheme::dark, 0.1));
}

} // namespace Workspace
