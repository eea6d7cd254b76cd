#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"

#include "Workspace/ProfilesEditor/Views/WorkspaceCanvasDragSource.hpp"
#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/AutoScrollbarScrollView.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

namespace {

constexpr double canvasRowCornerRadius = 8;

QIcon canvasRowSymbolIcon(const std::string& name, SwiftUI::ColorScheme scheme, double pointSize) {
    const QImage image = SFSymbols::symbolQImage(SwiftUI::Image::systemName(name), scheme, pointSize, 2);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// The dashed line under the header: 1 point, round caps, 4 on and 2 off.
class CanvasRowSeparator final : public QWidget {
public:
    explicit CanvasRowSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }
    SwiftUI::ColorScheme scheme = SwiftUI::ColorScheme::light;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(SwiftUI::contentColor(scheme, 0.1), 1, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setDashPattern({4, 2});
        painter.setPen(pen);
        painter.drawLine(QPointF(0, height()), QPointF(width(), height()));
    }
};

// The row draws in the scheme it is given (its canvas's, which follows the window).
QColor canvasRowColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme) {
    SwiftUI::EnvironmentValues environment;
    environment.colorScheme = scheme;
    const auto resolved = color.resolve(environment);
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

// The display's name in the header: bold, one line, cut in the middle when the header is too narrow.
class CanvasRowName final : public QWidget {
public:
    explicit CanvasRowName(QWidget* parent) : QWidget(parent) {
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setName(const QString& name) {
        if (name_ != name) {
            name_ = name;
            updateGeometry();
            update();
        }
    }
    SwiftUI::ColorScheme scheme = SwiftUI::ColorScheme::light;
    QString shownName() const { return fontMetrics().elidedText(name_, Qt::ElideMiddle, width()); }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(name_) + 1, fontMetrics().height()};
    }
    // The name gives way to the rest of the header.
    QSize minimumSizeHint() const override { return {fontMetrics().height(), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(canvasRowColor(SwiftUI::Color::primary(), scheme));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownName());
    }

private:
    QString name_;
};

// Add Desktop: a light "plus" over its caption, both secondary, 8 points apart, centred in the button.
class CanvasAddDesktopButton final : public QToolButton {
public:
    static constexpr double symbolSize = 28;
    static constexpr double spacing = 8;
    static QFont captionFont() {
        QFont font;
        font.setPointSizeF(10);
        return font;
    }

    using QToolButton::QToolButton;
    // Where the caption's lines go, within a width.
    static QRectF captionRect(const QString& text, double width) {
        return QFontMetricsF(captionFont())
            .boundingRect(QRectF(0, 0, width, 1000), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    SwiftUI::ColorScheme scheme = SwiftUI::ColorScheme::light;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabled, it is drawn as the Mac draws a disabled plain button's label.
        const SwiftUI::Color style = isEnabled() ? SwiftUI::Color::secondary() : SwiftUI::Color::tertiary();
        if (isDown()) {
            painter.setOpacity(0.6);
        }
        const QImage symbol = SwiftUI::symbolImage(
            SwiftUI::Image::systemName("plus").font(symbolSize, SwiftUI::FontWeight::light).foregroundStyle({style}),
            scheme, symbolSize, SwiftUI::symbolScale(painter));
        const QSizeF symbolSide = symbol.isNull() ? QSizeF(symbolSize, symbolSize) : symbol.deviceIndependentSize();
        // The caption wraps within the button's width rather than being cut.
        const QRectF caption = captionRect(text(), width());
        const double top = (height() - (symbolSide.height() + spacing + caption.height())) / 2;
        if (!symbol.isNull()) {
            painter.drawImage(QRectF((width() - symbolSide.width()) / 2, top, symbolSide.width(), symbolSide.height()),
                              symbol);
        }
        painter.setFont(captionFont());
        painter.setPen(canvasRowColor(style, scheme));
        painter.drawText(QRectF(0, top + symbolSide.height() + spacing, width(), caption.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }
};

} // namespace

WorkspaceDesktopCanvasDisplayView::WorkspaceDesktopCanvasDisplayView(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(10);

    auto* header = new QWidget(this);
    header->setObjectName("header");
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(7);
    auto* symbol = new QLabel(header);
    symbol->setObjectName("displaySymbol");
    auto* name = new CanvasRowName(header);
    name->setObjectName("displayName");
    auto* disconnected = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedString("Disconnected")), header);
    disconnected->setObjectName("disconnected");
    disconnected->setFont(CanvasAddDesktopButton::captionFont());

    deleteButton_ = new QToolButton(header);
    deleteButton_->setObjectName("deleteDisplay");
    deleteButton_->setAutoRaise(true);
    deleteButton_->setAccessibleName(QString::fromStdString(WorkspaceResourceBundle::localizedString("Delete")));
    connect(deleteButton_, &QToolButton::clicked, this, [this] { deleteDisplayTapped(); });
    headerRow->addWidget(symbol);
    headerRow->addWidget(name, 0);
    headerRow->addWidget(disconnected);
    headerRow->addStretch(1);
    headerRow->addWidget(deleteButton_);
    column->addWidget(header);

    auto* separatorHolder = new QWidget(this);
    auto* separatorRow = new QHBoxLayout(separatorHolder);
    separatorRow->setContentsMargins(12, 0, 12, 0);
    auto* separator = new CanvasRowSeparator(separatorHolder);
    separator->setObjectName("separator");
    separatorRow->addWidget(separator);
    column->addWidget(separatorHolder);

    strip_ = new Utils::AutoScrollbarScrollView(
        [this] {
            stripContent_ = new QWidget;
            stripContent_->setAttribute(Qt::WA_TranslucentBackground);
            // A cell's widget overhangs its stack (the remove control and the ring stand out of the card), so
            // the strip's insets and gaps are the stacks' (12 in, 6 above, 16 apart) less that overhang.
            const QMargins overhang = WorkspaceDesktopCanvasCell::overhang().toMargins();
            stripLayout_ = new QHBoxLayout(stripContent_);
            stripLayout_->setContentsMargins(12 - overhang.left(), 6 - overhang.top(), 12 - overhang.right(), 12);
            stripLayout_->setSpacing(16 - overhang.left() - overhang.right());
            stripLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The button stands on the cards' centre line: its holder moves it down to there.
            addDesktopHolder_ = new QWidget(stripContent_);
            addDesktopHolder_->setAttribute(Qt::WA_TranslucentBackground);
            auto* holderColumn = new QVBoxLayout(addDesktopHolder_);
            holderColumn->setContentsMargins(overhang.left(), overhang.top(), 0, 0);
            addDesktopButton_ = new CanvasAddDesktopButton(addDesktopHolder_);
            addDesktopButton_->setObjectName("addDesktop");
            addDesktopButton_->setText(QString::fromStdString(WorkspaceResourceBundle::localizedString("Add Desktop")));
            addDesktopButton_->setAccessibleName(addDesktopButton_->text());
            addDesktopButton_->setFixedSize(80, 104);
            connect(addDesktopButton_, &QToolButton::clicked, this, [this] { addDesktopTapped(); });
            holderColumn->addWidget(addDesktopButton_);
            stripLayout_->addWidget(addDesktopHolder_, 0, Qt::AlignTop);
            return stripContent_;
        },
        this);
    column->addWidget(strip_);
    rebuild(false);
}

WorkspaceDesktopCanvasDisplayView::~WorkspaceDesktopCanvasDisplayView() { *alive_ = false; }

void WorkspaceDesktopCanvasDisplayView::setFields(Fields fields) {
    const bool grew = fields.desktops.size() > fields_.desktops.size() && fields.isEditable;
    fields_ = std::move(fields);
    rebuild(grew);
}

void WorkspaceDesktopCanvasDisplayView::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (colorScheme_ != scheme) {
        colorScheme_ = scheme;
        rebuild(false);
    }
}

void WorkspaceDesktopCanvasDisplayView::setDisplayScale(double scale) {
    if (displayScale_ != scale) {
        displayScale_ = scale;
        rebuild(false);
    }
}

std::string WorkspaceDesktopCanvasDisplayView::displayName() const {
    const auto resolved = fields_.display.resolvedName();
    return resolved && !resolved->empty() ? *resolved : fields_.display.displayIdentifier;
}

long long WorkspaceDesktopCanvasDisplayView::desktopNumber(const TargetDesktop& desktop) const {
    long long number = 0;
    for (const auto& candidate : fields_.desktops) {
        if (candidate.isFullScreen == desktop.isFullScreen) {
            number += 1;
            if (candidate.id == desktop.id) {
                return number;
            }
        }
    }
    return 1;
}

WorkspaceDesktopCanvasCell::Fields WorkspaceDesktopCanvasDisplayView::cellFields(const TargetDesktop& desktop) const {
    const auto fullScreenCount =
        std::count_if(fields_.desktops.begin(), fields_.desktops.end(), [](const auto& d) { return d.isFullScreen; });
    std::optional<Foundation::UUID> layoutID;
    if (auto found = fields_.bindingIDsByDesktop.find(desktop.id); found != fields_.bindingIDsByDesktop.end()) {
        layoutID = found->second;
    }
    const WorkspaceNumberedBinding* entry = nullptr;
    if (layoutID) {
        if (auto found = fields_.bindingsByID.find(*layoutID); found != fields_.bindingsByID.end()) {
            entry = &found->second;
        }
    }
    const bool noWindows = !entry || entry->binding.windows.empty();
    const bool editable = fields_.isEditable;

    WorkspaceDesktopCanvasCell::Fields cell;
    cell.number = desktopNumber(desktop);
    cell.isFullScreen = desktop.isFullScreen;
    cell.showsFullScreenNumber = fullScreenCount >= 2;
    cell.displaySize = desktop.display.frame.value().size;
    cell.displayIdentifier = desktop.display.displayIdentifier;
    if (entry) {
        cell.binding = entry->binding;
        cell.layoutNumber = entry->number;
    }
    cell.isLowGrayscale = (desktop.isFullScreen || fields_.profile.get().restoreMode == WorkspaceRestoreMode::partial)
                              ? noWindows
                              : false;
    cell.isLayoutSelected = layoutID && layoutID == fields_.selectionID;
    cell.isDesktopSelected = false;
    cell.canRemove = editable;
    QPointer<WorkspaceDesktopCanvasDisplayView> self(const_cast<WorkspaceDesktopCanvasDisplayView*>(this));
    cell.selectLayout = [self, layoutID] {
        if (self && self->fields_.previewLayout) {
            auto preview = self->fields_.previewLayout;
            preview(layoutID);
        }
    };
    cell.remove = [self, desktop] {
        if (self) {
            self->removeDesktop(desktop);
        }
    };
    if (editable) {
        cell.desktopID = desktop.id;
        cell.profile = fields_.profile;
    }
    cell.dragContext = fields_.dragContext;
    if (editable && !desktop.isFullScreen) {
        cell.addLayouts = [self, desktop] {
            if (self) {
                self->showAddLayouts(desktop);
            }
        };
        cell.updateLayout = cell.addLayouts;
    }
    if (layoutID && flashingLayoutID_ == layoutID) {
        cell.flashTrigger = flashingLayoutID_;
    }
    return cell;
}

// MARK: Building

void WorkspaceDesktopCanvasDisplayView::rebuild(bool desktopsGrew) {
    auto* name = static_cast<CanvasRowName*>(findChild<QWidget*>("displayName"));
    name->setName(QString::fromStdString(displayName()));
    name->scheme = colorScheme_;
    name->update();
    auto* disconnected = findChild<QLabel*>("disconnected");
    disconnected->setVisible(!fields_.isConnected);
    QPalette palette = disconnected->palette();
    palette.setColor(QPalette::WindowText, canvasRowColor(SwiftUI::Color::secondary(), colorScheme_));
    disconnected->setPalette(palette);
    auto* symbol = findChild<QLabel*>("displaySymbol");
    const QImage display = SFSymbols::symbolQImage(SwiftUI::Image::systemName("display")
                                                       .font(13, SwiftUI::FontWeight::bold)
                                                       .foregroundStyle({SwiftUI::Color::secondary()}),
                                                   colorScheme_, 13, 2);
    symbol->setPixmap(display.isNull() ? QPixmap() : QPixmap::fromImage(display));
    deleteButton_->setVisible(fields_.isEditable);
    deleteButton_->setIcon(canvasRowSymbolIcon("trash", colorScheme_, 13));
    if (auto* separator = dynamic_cast<CanvasRowSeparator*>(findChild<QWidget*>("separator"))) {
        separator->scheme = colorScheme_;
        separator->update();
    }

    // Cards keep their identity (hover, picture) while their desktop stays.
    std::map<Foundation::UUID, QPointer<WorkspaceDesktopCanvasCell>> kept;
    int index = 0;
    for (const auto& desktop : fields_.desktops) {
        auto fields = cellFields(desktop);
        WorkspaceDesktopCanvasCell* cell = nullptr;
        if (auto found = cells_.find(desktop.id); found != cells_.end() && found->second) {
            cell = found->second;
            cell->setFields(std::move(fields));
        } else {
            cell = new WorkspaceDesktopCanvasCell(std::move(fields), stripContent_);
        }
        cell->setColorScheme(colorScheme_);
        cell->setDisplayScale(displayScale_);
        stripLayout_->removeWidget(cell);
        stripLayout_->insertWidget(index++, cell, 0, Qt::AlignTop);
        cell->show();
        kept.emplace(desktop.id, cell);
        cells_.erase(desktop.id);
    }
    for (auto& [id, cell] : cells_) {
        delete cell.data();
    }
    cells_ = std::move(kept);

    addDesktopHolder_->setVisible(fields_.isEditable);
    static_cast<CanvasAddDesktopButton*>(addDesktopButton_)->scheme = colorScheme_;
    addDesktopButton_->update();
    // The cards of one display are of one size: the button's middle goes level with theirs.
    const double cardHeight = fields_.desktops.empty()
                                  ? 104
                                  : WorkspaceDesktopCanvasCell::thumbnailSize(fields_.desktops.front().display.frame.value().size).height;
    const QMargins overhang = WorkspaceDesktopCanvasCell::overhang().toMargins();
    addDesktopHolder_->layout()->setContentsMargins(
        overhang.left(), std::max(0, overhang.top() + qRound((cardHeight - addDesktopButton_->height()) / 2)), 0, 0);
    const auto regularCount =
        std::count_if(fields_.desktops.begin(), fields_.desktops.end(), [](const auto& d) { return !d.isFullScreen; });
    addDesktopButton_->setEnabled(regularCount < maximumRegularDesktops);
    stripContent_->adjustSize();

    // The strip is the display's drop zone while dragging is on.
    setWorkspaceCanvasFrameID(strip_, fields_.dragContext ? std::optional(WorkspaceCanvasFrameID::display(
                                                                fields_.display.displayIdentifier))
                                                          : std::nullopt);
    if (desktopsGrew) {
        scrollToAddDesktop();
    }
    updateGeometry();
    update();
}

std::vector<WorkspaceDesktopCanvasCell*> WorkspaceDesktopCanvasDisplayView::cells() const {
    std::vector<WorkspaceDesktopCanvasCell*> ordered;
    for (const auto& desktop : fields_.desktops) {
        if (auto found = cells_.find(desktop.id); found != cells_.end() && found->second) {
            ordered.push_back(found->second);
        }
    }
    return ordered;
}

WorkspaceDesktopCanvasCell* WorkspaceDesktopCanvasDisplayView::cell(const Foundation::UUID& desktopID) const {
    auto found = cells_.find(desktopID);
    return found == cells_.end() ? nullptr : found->second.data();
}

QRectF WorkspaceDesktopCanvasDisplayView::headerRect() const {
    auto* header = findChild<QWidget*>("header");
    return header ? QRectF(header->geometry()) : QRectF();
}

QString WorkspaceDesktopCanvasDisplayView::shownDisplayName() const {
    return static_cast<CanvasRowName*>(findChild<QWidget*>("displayName"))->shownName();
}

QSize WorkspaceDesktopCanvasDisplayView::sizeHint() const { return QWidget::sizeHint(); }

void WorkspaceDesktopCanvasDisplayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), canvasRowCornerRadius, canvasRowCornerRadius);
    painter.fillPath(background, SwiftUI::contentColor(colorScheme_, 0.045));
}

// MARK: Operations

void WorkspaceDesktopCanvasDisplayView::writeProfile(const WorkspaceProfile& profile) {
    // The binding may rebuild this row; a copy keeps the binding alive through the write.
    auto binding = fields_.profile;
    binding.set(profile);
}

void WorkspaceDesktopCanvasDisplayView::deleteDisplayTapped() {
    auto profile = fields_.profile.get();
    for (const auto& relationship : profile.bindingRelationships) {
        const bool onThisDisplay = std::any_of(fields_.desktops.begin(), fields_.desktops.end(),
                                               [&](const auto& desktop) { return desktop.id == relationship.desktopID; });
        if (onThisDisplay) {
            isDeleteConfirmationPresented_ = true;
            deleteAlert_ = NSAlert::make();
            deleteAlert_->setMessageText(deleteConfirmationTitle());
            deleteAlert_->setInformativeText(deleteConfirmationMessage());
            deleteAlert_->addButtonWithTitle(WorkspaceResourceBundle::localizedString("Cancel"));
            deleteAlert_->addButtonWithTitle(WorkspaceResourceBundle::localizedString("Delete"))->setHasDestructiveAction(true);
            QPointer<WorkspaceDesktopCanvasDisplayView> self(this);
            auto alert = deleteAlert_;
            alert->beginSheetModalForWindow(WidgetWindowContent::windowOfWidget(this), [self, weakAlert = std::weak_ptr<NSAlert>(alert)](NSModalResponse response) {
                if (self && self->deleteAlert_ && self->deleteAlert_ == weakAlert.lock()) {
                    self->answerDeleteConfirmation(response == NSAlertSecondButtonReturn);
                }
            });
            return;
        }
    }
    profile.removeDisplay(fields_.display.displayIdentifier);
    writeProfile(profile);
}

std::string WorkspaceDesktopCanvasDisplayView::deleteConfirmationTitle() const {
    return WorkspaceResourceBundle::localizedFormat("Delete \"%@\"?", {displayName()});
}

std::string WorkspaceDesktopCanvasDisplayView::deleteConfirmationMessage() {
    return WorkspaceResourceBundle::localizedString("Layouts on this display will be moved to Unassigned Layouts.");
}

void WorkspaceDesktopCanvasDisplayView::answerDeleteConfirmation(bool remove) {
    if (!isDeleteConfirmationPresented_) {
        return;
    }
    isDeleteConfirmationPresented_ = false;
    if (auto alert = std::exchange(deleteAlert_, nullptr); alert && alert->isShown()) {
        alert->respond(remove ? NSAlertSecondButtonReturn : NSAlertFirstButtonReturn);
    }
    if (remove) {
        auto profile = fields_.profile.get();
        profile.removeDisplay(fields_.display.displayIdentifier);
        writeProfile(profile);
    }
}

void WorkspaceDesktopCanvasDisplayView::addDesktopTapped() {
    auto profile = fields_.profile.get();
    profile.addDesktop(fields_.display);
    writeProfile(profile);
}

void WorkspaceDesktopCanvasDisplayView::removeDesktop(const TargetDesktop& desktop) {
    if (!fields_.isEditable) {
        return;
    }
    auto profile = fields_.profile.get();
    profile.removeDesktop(desktop.id);
    writeProfile(profile);
}

SwiftUI::Binding<WorkspaceProfile> WorkspaceDesktopCanvasDisplayView::sheetProfileBinding() {
    QPointer<WorkspaceDesktopCanvasDisplayView> self(this);
    auto profile = fields_.profile;
    // The sheet's write opens the step that the placement then joins.
    return SwiftUI::Binding<WorkspaceProfile>([profile] { return profile.get(); },
                                              [self, profile](WorkspaceProfile value) {
                                                  if (self && !self->sheetEditGroup_ && self->fields_.beginEditGroup) {
                                                      self->sheetEditGroup_ = self->fields_.beginEditGroup();
                                                  }
                                                  profile.set(std::move(value));
                                              });
}

void WorkspaceDesktopCanvasDisplayView::showAddLayouts(const TargetDesktop& desktop) {
    if (addingLayoutsDesktop_) {
        return;
    }
    const auto profile = fields_.profile.get();
    bool isUpdating = false;
    for (const auto& relationship : profile.validRelationships()) {
        if (relationship.desktopID == desktop.id) {
            isUpdating = std::any_of(profile.bindings.begin(), profile.bindings.end(), [&](const auto& binding) {
                return binding.id == relationship.bindingID && !binding.windows.empty();
            });
            break;
        }
    }
    addingLayoutsDesktop_ = desktop;
    QPointer<WorkspaceDesktopCanvasDisplayView> self(this);
    WorkspaceAddLayoutsSheetRequest request{
        sheetProfileBinding(),
        fields_.store,
        false,
        isUpdating,
        [self, desktop](const std::vector<Foundation::UUID>& layoutIDs) {
            if (self) {
                self->placeAddedLayouts(desktop, layoutIDs);
            }
        },
        [self] {
            if (self) {
                self->addingLayoutsDesktop_.reset();
                self->sheetEditGroup_.reset();
                self->promotePendingFlash();
            }
        },
        WidgetWindowContent::windowOfWidget(this)};
    if (!WorkspaceAddLayoutsSheetSlot::present(std::move(request))) {
        addingLayoutsDesktop_.reset();
    }
}

void WorkspaceDesktopCanvasDisplayView::placeAddedLayouts(const TargetDesktop& desktop,
                                                          const std::vector<Foundation::UUID>& layoutIDs) {
    if (layoutIDs.empty()) {
        return;
    }
    auto profile = fields_.profile.get();
    const bool moved = profile.moveBinding(layoutIDs.front(), desktop.id);
    writeProfile(profile);
    if (moved) {
        pendingFlashLayoutID_ = layoutIDs.front();
    }
}

void WorkspaceDesktopCanvasDisplayView::promotePendingFlash() {
    if (!pendingFlashLayoutID_) {
        return;
    }
    flashingLayoutID_ = std::exchange(pendingFlashLayoutID_, std::nullopt);
    rebuild(false);
}

void WorkspaceDesktopCanvasDisplayView::scrollToAddDesktop() {
    addDesktopScrollCount_ += 1;
    strip_->scrollTo("addDesktop", 1, true);
    // Once more after the new card has been laid out.
    std::weak_ptr<bool> alive = alive_;
    QPointer<WorkspaceDesktopCanvasDisplayView> self(this);
    Foundation::DispatchQueue::main().asyncAfter(Concurrency::ContinuousClock::now() + Concurrency::seconds(0.1),
                                                 [self, alive] {
                                                     auto living = alive.lock();
                                                     if (living && *living && self) {
                                                         self->addDesktopScrollCount_ += 1;
                                                         self->strip_->scrollTo("addDesktop", 1, true);
                                                     }
                                                 });
}

} // namespace Workspace
