#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"

#include "Workspace/ProfilesEditor/Views/WorkspaceCanvasDragSource.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutMenuPresenter.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutSelectionView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace {

constexpr double poolCornerRadius = 10;
constexpr double poolTileIconSize = 52;

double poolTileHeight() {
    QFont font;
    font.setPointSizeF(10);
    return poolTileIconSize + poolTileIconSize * 0.12 + QFontMetricsF(font).height() + 14;
}

// The pool's area: its fill and dashed border, marked while a drag targets the pool.
class PoolArea final : public QWidget {
public:
    PoolArea(WorkspaceUnassignedLayoutsView& pool, QWidget* parent) : QWidget(parent), pool_(pool) {
        setAttribute(Qt::WA_TranslucentBackground);
        setMinimumHeight(static_cast<int>(WorkspaceUnassignedLayoutsView::minimumAreaHeight));
    }
    SwiftUI::ColorScheme scheme = SwiftUI::ColorScheme::light;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool targeted = pool_.isPoolTargeted();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), poolCornerRadius, poolCornerRadius);
        if (targeted) {
            QColor fill = WorkspaceLayoutFileView::accentColor();
            fill.setAlphaF(0.1);
            painter.fillPath(shape, fill);
        }
        const double lineWidth = targeted ? 2 : 1;
        QPen pen(targeted ? WorkspaceLayoutFileView::accentColor() : SwiftUI::contentColor(scheme, 0.16), lineWidth,
                 Qt::CustomDashLine);
        pen.setDashPattern({5 / lineWidth, 4 / lineWidth});
        painter.setPen(pen);
        QPainterPath inside;
        const double inset = lineWidth / 2;
        inside.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), poolCornerRadius - inset,
                              poolCornerRadius - inset);
        painter.drawPath(inside);
    }

private:
    WorkspaceUnassignedLayoutsView& pool_;
};

// The insertion markers over the tiles; takes no pointer.
class PoolMarkers final : public QWidget {
public:
    PoolMarkers(WorkspaceUnassignedLayoutsView& pool, QWidget* parent) : QWidget(parent), pool_(pool) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& entry : pool_.poolEntries()) {
            auto* tile = pool_.tile(entry.id);
            if (!tile) {
                continue;
            }
            const QRect frame(tile->mapTo(parentWidget(), QPoint(0, 0)) - pos(), tile->size());
            auto capsule = [&](double x) {
                QPainterPath path;
                path.addRoundedRect(QRectF(x - 1.5, frame.center().y() - 36, 3, 72), 1.5, 1.5);
                painter.fillPath(path, WorkspaceLayoutFileView::accentColor());
            };
            if (pool_.showsLeadingMarker(entry.id)) {
                capsule(frame.left() - 6);
            }
            if (pool_.showsTrailingMarker(entry.id)) {
                capsule(frame.right() + 1 + 6);
            }
        }
    }

private:
    WorkspaceUnassignedLayoutsView& pool_;
};

} // namespace

WorkspaceUnassignedLayoutsView::WorkspaceUnassignedLayoutsView(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 8, 0);
    auto* title = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedString("Unassigned Layouts")), header);
    title->setObjectName("poolTitle");
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    addLayoutsButton_ = new QToolButton(header);
    addLayoutsButton_->setObjectName("addLayouts");
    addLayoutsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addLayoutsButton_->setText(QString::fromStdString(WorkspaceResourceBundle::localizedString("Add Layouts")));
    connect(addLayoutsButton_, &QToolButton::clicked, this, [this] { addLayoutsTapped(); });
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(addLayoutsButton_);
    column->addWidget(header);

    auto* area = new PoolArea(*this, this);
    area_ = area;
    auto* areaColumn = new QVBoxLayout(area_);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    emptyLabel_ = new QLabel(
        QString::fromStdString(WorkspaceResourceBundle::localizedString("Drag a layout here to remove it from a Desktop.")),
        area_);
    emptyLabel_->setObjectName("poolEmpty");
    // The callout font.
    QFont callout = emptyLabel_->font();
    callout.setPointSizeF(12);
    emptyLabel_->setFont(callout);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setMinimumHeight(88);
    emptyLabel_->setWordWrap(true);
    areaColumn->addWidget(emptyLabel_);
    auto selected = selectedBindingIDs_;
    QPointer<WorkspaceUnassignedLayoutsView> self(this);
    // A new band selection redraws the tiles' selected look.
    selectionView_ = new WorkspaceLayoutSelectionView(
        {},
        SwiftUI::Binding<std::set<Foundation::UUID>>([selected] { return *selected; },
                                                     [selected, self](std::set<Foundation::UUID> value) {
                                                         *selected = std::move(value);
                                                         if (self && self->selectionView_) {
                                                             self->rebuild();
                                                         }
                                                     }),
        area_);
    grid_ = new QWidget;
    grid_->setAttribute(Qt::WA_TranslucentBackground);
    grid_->installEventFilter(this);
    selectionView_->setContent(grid_);
    areaColumn->addWidget(selectionView_);
    auto* markers = new PoolMarkers(*this, area_);
    markers->setObjectName("poolMarkers");
    area_->installEventFilter(this);
    column->addWidget(area_);
    rebuild();
}

WorkspaceUnassignedLayoutsView::~WorkspaceUnassignedLayoutsView() = default;

void WorkspaceUnassignedLayoutsView::setFields(Fields fields) {
    fields_ = std::move(fields);
    rebuild();
}

void WorkspaceUnassignedLayoutsView::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ != scheme) {
        colorScheme_ = scheme;
        rebuild();
    }
}

std::vector<WorkspaceBinding> WorkspaceUnassignedLayoutsView::poolEntries() const {
    const auto profile = fields_.profile.get();
    std::set<Foundation::UUID> unassigned;
    for (const auto& binding : profile.unassignedBindings()) {
        unassigned.insert(binding.id);
    }
    std::vector<WorkspaceBinding> entries;
    for (const auto& binding : profile.bindings) {
        if (unassigned.count(binding.id)) {
            entries.push_back(binding);
        }
    }
    return entries;
}

bool WorkspaceUnassignedLayoutsView::isPoolTargeted() const {
    return fields_.dragContext.target &&
           std::holds_alternative<WorkspaceCanvasDropTarget::Pool>(fields_.dragContext.target->value);
}

std::optional<Foundation::UUID> WorkspaceUnassignedLayoutsView::trailingAnchor() const {
    std::optional<Foundation::UUID> anchor;
    for (const auto& id : tileOrder_) {
        if (id != fields_.dragContext.bindingID) {
            anchor = id;
        }
    }
    return anchor;
}

bool WorkspaceUnassignedLayoutsView::showsLeadingMarker(const Foundation::UUID& layoutID) const {
    return fields_.dragContext.target == WorkspaceCanvasDropTarget::pool(layoutID);
}

bool WorkspaceUnassignedLayoutsView::showsTrailingMarker(const Foundation::UUID& layoutID) const {
    return fields_.dragContext.target == WorkspaceCanvasDropTarget::pool(std::nullopt) && trailingAnchor() == layoutID;
}

std::shared_ptr<WorkspaceLayoutContextMenu> WorkspaceUnassignedLayoutsView::contextMenu(const Foundation::UUID& layoutID) const {
    std::set<Foundation::UUID> ids = selectedBindingIDs_->count(layoutID) ? *selectedBindingIDs_
                                                                          : std::set<Foundation::UUID>{layoutID};
    // No update action in the pool.
    return std::make_shared<WorkspaceLayoutContextMenu>(fields_.profile, std::move(ids));
}

WorkspaceLayoutFileView* WorkspaceUnassignedLayoutsView::tile(const Foundation::UUID& layoutID) const {
    auto found = tiles_.find(layoutID);
    return found == tiles_.end() ? nullptr : found->second.data();
}

// MARK: Actions

void WorkspaceUnassignedLayoutsView::addLayoutsTapped() {
    if (isAddingLayouts_) {
        return;
    }
    isAddingLayouts_ = true;
    QPointer<WorkspaceUnassignedLayoutsView> self(this);
    // Layouts the sheet adds belong to no desktop: they show up here on the next redraw.
    WorkspaceAddLayoutsSheetRequest request{fields_.profile,
                                            fields_.store,
                                            true,
                                            false,
                                            [](const std::vector<Foundation::UUID>&) {},
                                            [self] {
                                                if (self) {
                                                    self->isAddingLayouts_ = false;
                                                }
                                            },
                                            WidgetWindowContent::windowOfWidget(this)};
    if (!WorkspaceAddLayoutsSheetSlot::present(std::move(request))) {
        isAddingLayouts_ = false;
    }
}

void WorkspaceUnassignedLayoutsView::tileClicked(const Foundation::UUID& layoutID) {
    if (!selectedBindingIDs_->empty()) {
        selectedBindingIDs_->clear();
        rebuild();
    }
    if (auto preview = fields_.previewLayout) {
        preview(layoutID);
    }
}

// MARK: Building

void WorkspaceUnassignedLayoutsView::rebuild() {
    const auto entries = poolEntries();
    std::vector<Foundation::UUID> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry.id);
    }
    selectionView_->setLayoutIDs(ids);

    std::map<Foundation::UUID, QPointer<WorkspaceLayoutFileView>> kept;
    QPointer<WorkspaceUnassignedLayoutsView> self(this);
    for (const auto& entry : entries) {
        const auto id = entry.id;
        WorkspaceLayoutFileView::Fields tileFields{
            entry, poolTileIconSize, fields_.selectionID == id || selectedBindingIDs_->count(id) > 0, true, [self, id] {
                if (self) {
                    self->tileClicked(id);
                }
            }};
        WorkspaceLayoutFileView* tile = nullptr;
        if (auto found = tiles_.find(id); found != tiles_.end() && found->second) {
            tile = found->second;
            tile->setFields(std::move(tileFields));
            tiles_.erase(found);
        } else {
            tile = new WorkspaceLayoutFileView(std::move(tileFields), grid_);
            tile->installEventFilter(this);
            setWorkspaceLayoutSelectionFrame(tile, id);
        }
        tile->setColorScheme(colorScheme_);
        if (auto* source = WorkspaceCanvasDragSource::of(tile)) {
            source->setContext(fields_.dragContext);
        } else {
            new WorkspaceCanvasDragSource(tile, id, false, fields_.dragContext);
        }
        tile->show();
        kept.emplace(id, tile);
    }
    for (auto& [id, tile] : tiles_) {
        delete tile.data();
    }
    tiles_ = std::move(kept);
    tileOrder_ = std::move(ids);

    emptyLabel_->setVisible(entries.empty());
    selectionView_->setVisible(!entries.empty());
    QPalette palette = emptyLabel_->palette();
    palette.setColor(QPalette::WindowText, SwiftUI::contentColor(colorScheme_, 0.5));
    emptyLabel_->setPalette(palette);
    addLayoutsButton_->setIcon(QIcon(QPixmap::fromImage(SFSymbols::symbolQImage(
        SwiftUI::Image::systemName("inset.filled.lefthalf.rectangle"), colorScheme_, 13, 2))));
    static_cast<PoolArea*>(area_)->scheme = colorScheme_;
    // The whole area is the pool's drop zone, empty or not.
    setWorkspaceCanvasFrameID(area_, WorkspaceCanvasFrameID::pool());
    layOutTiles();
    area_->update();
    if (auto* markers = area_->findChild<QWidget*>("poolMarkers")) {
        markers->update();
    }
}

void WorkspaceUnassignedLayoutsView::layOutTiles() {
    const double width = std::max(area_->width(), static_cast<int>(tileWidth + 2 * tileSpacing));
    const int columns =
        std::max(1, static_cast<int>(std::floor((width - 2 * tileSpacing + tileSpacing) / (tileWidth + tileSpacing))));
    const double height = poolTileHeight();
    int index = 0;
    for (const auto& id : tileOrder_) {
        auto* tile = this->tile(id);
        if (!tile) {
            continue;
        }
        const int column = index % columns;
        const int row = index / columns;
        const double x = tileSpacing + column * (tileWidth + tileSpacing);
        const double y = tileSpacing + row * (height + tileSpacing);
        // Seven points of padding above and below the tile.
        tile->setGeometry(QRectF(x, y + 7, tileWidth, height - 14).toAlignedRect());
        index += 1;
    }
    const int rows = tileOrder_.empty() ? 0 : (static_cast<int>(tileOrder_.size()) + columns - 1) / columns;
    const int gridHeight = static_cast<int>(std::ceil(2 * tileSpacing + rows * height + std::max(0, rows - 1) * tileSpacing));
    selectionView_->setMinimumHeight(tileOrder_.empty() ? 0 : gridHeight);
    if (auto* markers = area_->findChild<QWidget*>("poolMarkers")) {
        markers->setGeometry(area_->rect());
        markers->raise();
    }
}

bool WorkspaceUnassignedLayoutsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        layOutTiles();
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        for (const auto& [id, tile] : tiles_) {
            if (tile == watched) {
                auto* menuEvent = static_cast<QContextMenuEvent*>(event);
                WorkspaceLayoutMenuPresenter::popUp(tile, contextMenu(id), menuEvent->globalPos());
                return true;
            }
        }
    }
    return false;
}

} // namespace Workspace
