#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"

#include "Workspace/Manage/ShortcutConflictMessage.hpp"
#include "Workspace/Manage/WorkspaceProfilesSidebarActions.hpp"
#include "Workspace/Manage/Views/WorkspaceRestoreModePickerView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutDetailPreviewView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"

#include "KeyboardShortcuts/Views/ShortcutsRecorder.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/GlassBackgroundView.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

using WorkspaceResourceBundle::localizedFormat;
using WorkspaceResourceBundle::localizedString;

namespace {

QString text(const char* key) { return QString::fromStdString(localizedString(key)); }

// Scrolls up and down only: as wide as its content needs (the window grows to that, as before), as tall as there is
// room for.
class VerticalScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize minimumSizeHint() const override { return withContentWidth(QScrollArea::minimumSizeHint()); }
    QSize sizeHint() const override { return withContentWidth(QScrollArea::sizeHint()); }

protected:
    bool viewportEvent(QEvent* event) override {
        // The content's layout changed (a display added): its minimum width may have too.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::viewportEvent(event);
    }

private:
    QSize withContentWidth(QSize size) const {
        if (auto* content = widget()) {
            const int width =
                content->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
            size.setWidth(std::max(size.width(), width));
        }
        return size;
    }
};

QLabel* sectionHeader(const char* key, QWidget* parent) {
    auto* label = new QLabel(text(key), parent);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

// A text in a colour of the appearance it is drawn in, following it when the appearance changes.
void followColor(QLabel* label, SwiftUI::Color color) {
    SwiftUI::followEnvironment(*label, [label, color](const SwiftUI::EnvironmentValues& environment) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, SFSymbols::symbolQColor(color, environment.colorScheme));
        label->setPalette(palette);
    });
}

// A fixed text of the form in a font of its own, in the secondary colour when asked.
QLabel* formText(const char* key, QWidget* parent, double pixelSize, QFont::Weight weight, bool secondary,
                 bool wraps = false) {
    auto* label = new QLabel(text(key), parent);
    QFont font = label->font();
    if (pixelSize > 0) {
        font.setPixelSize(static_cast<int>(pixelSize));
    }
    font.setWeight(weight);
    label->setFont(font);
    if (secondary) {
        followColor(label, SwiftUI::Color::secondary());
    }
    // Captions wrap: unbroken, the longest would make the form wider than its column.
    label->setWordWrap(wraps);
    return label;
}

// A row's caption: the caption font, secondary.
QLabel* rowCaption(const char* key, QWidget* parent) { return formText(key, parent, 10, QFont::Normal, true, true); }

// A row's label icon: the system image in the secondary style, in the appearance it is drawn in.
QLabel* rowSymbol(const char* name, QWidget* parent, const SwiftUI::Color& color = SwiftUI::Color::secondary()) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(QString::fromUtf8(name));
    SwiftUI::setSymbol(*icon, SwiftUI::Image::systemName(name).foregroundStyle({color}), 13);
    return icon;
}

// A label with its icon before its title.
QHBoxLayout* rowLabel(const char* symbol, const QString& title, QWidget* parent) {
    auto* label = new QHBoxLayout();
    label->setSpacing(6);
    label->addWidget(rowSymbol(symbol, parent), 0, Qt::AlignVCenter);
    label->addWidget(new QLabel(title, parent), 1, Qt::AlignVCenter);
    return label;
}

// The rounded box a grouped form draws behind a section's rows, as the settings pages do: the grouped form's fill
// for the appearance, a hairline inside its edge, and, for a row with a background of its own, that colour over it.
class DetailFormSectionBox final : public QWidget {
public:
    explicit DetailFormSectionBox(QWidget* parent, std::optional<SwiftUI::Color> rowBackground = std::nullopt,
                                  double rowOpacity = 0)
        : QWidget(parent), rowBackground_(std::move(rowBackground)), rowOpacity_(rowOpacity) {
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
    }

    static constexpr double cornerRadius = 8;
    static QColor fillColor(SwiftUI::ColorScheme scheme) {
        return scheme == SwiftUI::ColorScheme::dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 8);
    }
    static QColor strokeColor(SwiftUI::ColorScheme scheme) {
        return scheme == SwiftUI::ColorScheme::dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto scheme = SwiftUI::environment(*this).colorScheme;
        const QPainterPath path = SwiftUI::roundedRectanglePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                                cornerRadius, SwiftUI::RoundedCornerStyle::continuous);
        painter.fillPath(path, fillColor(scheme));
        if (rowBackground_) {
            QColor row = SFSymbols::symbolQColor(*rowBackground_, scheme);
            row.setAlphaF(static_cast<float>(rowOpacity_));
            painter.fillPath(path, row);
        }
        painter.setPen(QPen(strokeColor(scheme), 1));
        painter.drawPath(path);
    }

private:
    std::optional<SwiftUI::Color> rowBackground_;
    double rowOpacity_;
};

// A section: its header, its box and its footer, one above the other.
QVBoxLayout* sectionStack(QWidget* section) {
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    return stack;
}

// The rows inside a section's box.
QVBoxLayout* sectionRows(QWidget* box) {
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(10);
    return rows;
}

// The text under a section's box: small and secondary.
QLabel* sectionFooter(const char* key, QWidget* parent) {
    auto* footer = formText(key, parent, 11, QFont::Normal, true, true);
    footer->setContentsMargins(10, 0, 10, 0);
    return footer;
}

// A button in the bordered style with a tint: the tint at a low opacity under a title in the tint, as the Mac draws
// a tinted bordered button; darker while pressed.
class TintedBorderedButton final : public QPushButton {
public:
    TintedBorderedButton(const QString& title, SwiftUI::Color tint, QWidget* parent)
        : QPushButton(title, parent), tint_(std::move(tint)) {
        setAttribute(Qt::WA_TranslucentBackground);
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
    }

    static constexpr double cornerRadius = 6;
    static constexpr int horizontalPadding = 10;

    QColor titleColor() const { return SFSymbols::symbolQColor(tint_, SwiftUI::environment(*this).colorScheme); }
    QColor fillColor() const {
        QColor fill = titleColor();
        fill.setAlphaF(isDown() ? 0.3f : 0.15f);
        return fill;
    }
    QSize sizeHint() const override {
        const QSize standard = QPushButton::sizeHint();
        return {std::max(standard.width(), fontMetrics().horizontalAdvance(text()) + 2 * horizontalPadding),
                std::max(standard.height(), 22)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) {
            painter.setOpacity(0.5);
        }
        painter.fillPath(SwiftUI::roundedRectanglePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius,
                                                       SwiftUI::RoundedCornerStyle::continuous),
                         fillColor());
        painter.setPen(titleColor());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    SwiftUI::Color tint_;
};

// The preview panel's header: "Layout Preview" and, at the trailing edge, the up chevron turned half a turn while the
// preview is open (the header exists only then). The whole row takes the click.
class LayoutPreviewHeader final : public QAbstractButton {
public:
    explicit LayoutPreviewHeader(QWidget* parent) : QAbstractButton(parent) {
        setFixedHeight(static_cast<int>(WorkspaceDetailFormView::layoutPreviewHeaderHeight));
        setText(QString::fromStdString(localizedString("Layout Preview")));
    }
    QSize sizeHint() const override {
        return QSize(2 * horizontalPadding + fontMetrics().horizontalAdvance(text()) + 8 + chevronSize,
                     static_cast<int>(WorkspaceDetailFormView::layoutPreviewHeaderHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto scheme = SwiftUI::environment(*this).colorScheme;
        QFont caption = font();
        caption.setPixelSize(10);
        painter.setFont(caption);
        painter.setPen(SFSymbols::symbolQColor(SwiftUI::Color::secondary(), scheme));
        painter.drawText(QRectF(horizontalPadding, 0, width() - 2 * horizontalPadding, height() - 1),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
        // The divider under the header is its last point, so header, divider and pane fill the panel exactly.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), SwiftUI::contentColor(scheme, 0.1));
        const QImage chevron = SFSymbols::symbolQImage(
            SwiftUI::Image::systemName("chevron.up").font(chevronSize, SwiftUI::FontWeight::semibold), scheme,
            chevronSize);
        if (chevron.isNull()) {
            return;
        }
        // Half a turn about its centre while the preview is open.
        const QPointF centre(width() - horizontalPadding - chevronSize / 2.0, (height() - 1) / 2.0);
        painter.translate(centre);
        painter.rotate(180);
        painter.drawImage(QRectF(-chevronSize / 2.0, -chevronSize / 2.0, chevronSize, chevronSize), chevron);
    }

private:
    static constexpr int horizontalPadding = 20;
    static constexpr int chevronSize = 11;
};

// The room at the form's bottom edge the preview panel takes; the panel lies in it at the top, cut by its bottom.
class LayoutPreviewSlot final : public QWidget {
public:
    explicit LayoutPreviewSlot(std::function<void()> didResize, QWidget* parent)
        : QWidget(parent), didResize_(std::move(didResize)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        didResize_();
    }

private:
    std::function<void()> didResize_;
};

// The previous layout's picture over the new one, fading out.
class SelectionChangePicture final : public QWidget {
public:
    SelectionChangePicture(QPixmap picture, std::function<double()> opacity, QWidget* parent)
        : QWidget(parent), picture_(std::move(picture)), opacity_(std::move(opacity)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(std::clamp(opacity_(), 0.0, 1.0));
        painter.drawPixmap(QRectF(rect()), picture_, QRectF(picture_.rect()));
    }

private:
    QPixmap picture_;
    std::function<double()> opacity_;
};

std::string displayTitle(const WorkspaceDisplaySnapshot& display) {
    auto name = display.resolvedName();
    return name ? *name : display.displayIdentifier;
}

} // namespace

std::vector<WorkspaceDisplaySnapshot>
WorkspaceDetailFormView::addableDisplays(const WorkspaceProfile& profile,
                                         const std::vector<WorkspaceDisplaySnapshot>& available) {
    std::vector<WorkspaceDisplaySnapshot> addable;
    for (const auto& display : available) {
        const bool held = std::any_of(profile.displays.begin(), profile.displays.end(), [&](const TargetDisplay& target) {
            return target.display.displayIdentifier == display.displayIdentifier;
        });
        if (!display.displayIdentifier.empty() && !held) {
            addable.push_back(display);
        }
    }
    return addable;
}

double WorkspaceDetailFormView::layoutPreviewHeight(const WorkspaceProfile& profile,
                                                    const std::optional<Foundation::UUID>& selected) {
    if (!selected) {
        return 280;
    }
    const auto desktop = profile.targetDesktop(*selected);
    if (!desktop) {
        return 280;
    }
    const CGRect& frame = desktop->display.frame;
    return frame.size.height > frame.size.width ? 320 : 280;
}

std::vector<WorkspaceDetailFormView::DisplayTriggerOption>
WorkspaceDetailFormView::displayTriggerOptions(const WorkspaceProfile& profile,
                                               const std::vector<WorkspaceDisplaySnapshot>& available) {
    std::vector<DisplayTriggerOption> options{{localizedString("Disabled"), std::nullopt}};
    for (const auto& display : available) {
        options.push_back({displayTitle(display), display.displayIdentifier});
    }
    if (const auto& stored = profile.restoreOnDisplayConnection) {
        const bool connected = std::any_of(available.begin(), available.end(), [&](const WorkspaceDisplaySnapshot& display) {
            return display.displayIdentifier == *stored;
        });
        if (!connected) {
            // The stored choice stays visible, and chosen, while its display is away.
            options.push_back({localizedFormat("Disconnected display (%@)", {*stored}), *stored});
        }
    }
    return options;
}

WorkspaceDetailFormView::WorkspaceDetailFormView(SwiftUI::Binding<WorkspaceProfile> profile,
                                                 std::shared_ptr<WorkspaceProfilesViewModel> model, bool isEditable,
                                                 QWidget* leadingSections, QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)), model_(std::move(model)), isEditable_(isEditable) {
    build(leadingSections);
    reload();
}

WorkspaceDetailFormView::~WorkspaceDetailFormView() { *alive_ = false; }

void WorkspaceDetailFormView::build(QWidget* leadingSections) {
    // A grouped form scrolls: its sections lie in a scroll area, so a tall profile (several displays) never makes
    // the window taller than its screen; the layout preview stays below it, at the form's bottom edge.
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    auto* scroll = new VerticalScrollArea(this);
    scroll->setObjectName("detailFormScrollArea");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    SwiftUI::useOverlayScrollIndicators(*scroll);
    auto* sections = new QWidget(scroll);
    sections->setObjectName("detailFormSections");
    scroll->setWidget(sections);
    outer_->addWidget(scroll, 1);
    previewSlot_ = new LayoutPreviewSlot([this] { layoutPreviewFrame(); }, this);
    previewSlot_->setObjectName("layoutPreviewSlot");
    previewSlot_->setFixedHeight(0);
    outer_->addWidget(previewSlot_);
    previewTicker_ = std::make_unique<SwiftUI::MotionTicker>(
        [this](double now) { return previewInset_.isMoving(now) || selectionChange_.isMoving(now); },
        [this] { layoutPreviewFrame(); });
    column_ = new QVBoxLayout(sections);
    column_->setContentsMargins(20, 12, 20, 12);
    column_->setSpacing(18);
    if (leadingSections) {
        leadingSections->setParent(sections);
        column_->addWidget(leadingSections);
    }
    const auto profile = profile_.get();
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [this, alive](auto action) {
        return [this, alive, action](auto&&... arguments) {
            if (auto living = alive.lock(); living && *living) {
                action(this, arguments...);
            }
        };
    };

    // Canvas section.
    auto* canvasSection = new QWidget(sections);
    canvasSection->setObjectName("canvasSection");
    auto* canvasStack = sectionStack(canvasSection);
    auto* header = new QHBoxLayout();
    header->addWidget(sectionHeader("Desktop Canvas", canvasSection));
    header->addStretch();
    if (isEditable_) {
        // "Please add a display first" and an arrow towards the menu, in green.
        hint_ = new QWidget(canvasSection);
        hint_->setObjectName("addDisplayHint");
        auto* hintRow = new QHBoxLayout(hint_);
        hintRow->setContentsMargins(8, 4, 8, 4);
        hintRow->setSpacing(2);
        auto* hintText = new QLabel(text("Please add a display first"), hint_);
        QFont caption = hintText->font();
        caption.setPixelSize(10);
        hintText->setFont(caption);
        followColor(hintText, SwiftUI::Color::green());
        hintRow->addWidget(hintText);
        hintRow->addWidget(rowSymbol("arrow.right", hint_, SwiftUI::Color::green()));
        header->addWidget(hint_);
        // A pull-down drawn as a bordered prominent button, without a menu indicator: "display", 4 points, the title.
        auto* addDisplay =
            new StashProminentButton(text("Add Display"), StashProminentButton::ControlSize::regular, canvasSection);
        addDisplay->setTint(SwiftUI::Color::blue());
        addDisplay->setSymbolName("display", 13, SwiftUI::FontWeight::regular);
        addDisplay_ = addDisplay;
        addDisplay_->setObjectName("addDisplayButton");
        addDisplay_->setMenu(new QMenu(addDisplay_));
        header->addWidget(addDisplay_);
    }
    canvasStack->addLayout(header);
    auto* canvasBox = new DetailFormSectionBox(canvasSection);
    auto* canvasRows = sectionRows(canvasBox);
    WorkspaceDesktopCanvasView::Fields canvasFields;
    canvasFields.profile = profile_;
    canvasFields.availableDisplays = model_->availableDisplays();
    canvasFields.store = model_->store();
    canvasFields.isEditable = isEditable_;
    // A sheet's capture and the row's placing of it are one undo step of the model.
    canvasFields.beginEditGroup = model_->editGroupOpener();
    canvasFields.previewLayout = guarded([](WorkspaceDetailFormView* self, const std::optional<Foundation::UUID>& id) {
        self->handlePreviewLayout(id);
    });
    canvas_ = new WorkspaceDesktopCanvasView(canvasFields, canvasBox);
    canvasRows->addWidget(canvas_);
    canvasStack->addWidget(canvasBox);
    if (isEditable_) {
        footer_ = sectionFooter("Drag layouts between Desktops or back to the unassigned area.", canvasSection);
        canvasStack->addWidget(footer_);
    }
    column_->addWidget(canvasSection);

    // Configuration.
    auto* configuration = new QWidget(sections);
    configuration->setObjectName("configurationSection");
    auto* configurationStack = sectionStack(configuration);
    configurationStack->addWidget(sectionHeader("Configuration", configuration));
    auto* configurationBox = new DetailFormSectionBox(configuration);
    auto* configurationRows = sectionRows(configurationBox);
    configurationStack->addWidget(configurationBox);
    column_->addWidget(configuration);
    auto binding = profile_;
    restoreModePicker_ = new WorkspaceRestoreModePickerView(
        SwiftUI::Binding<WorkspaceRestoreMode>([binding] { return binding.get().restoreMode; },
                                               [binding](WorkspaceRestoreMode mode) {
                                                   auto edited = binding.get();
                                                   edited.restoreMode = mode;
                                                   binding.set(std::move(edited));
                                               }),
        isEditable_, configurationBox);
    configurationRows->addWidget(restoreModePicker_);
    auto* missingRow = new QHBoxLayout();
    missingRow->addWidget(rowSymbol("play.circle", configurationBox), 0, Qt::AlignTop);
    auto* missingText = new QVBoxLayout();
    missingText->setSpacing(3);
    missingText->addWidget(new QLabel(text("Open missing windows"), configurationBox));
    missingText->addWidget(rowCaption("Open missing apps and windows when restoring this workspace.", configurationBox));
    missingRow->addLayout(missingText, 1);
    launchMissing_ = new SwiftUI::SwitchToggle(configurationBox);
    launchMissing_->setObjectName("launchMissingWindowsToggle");
    launchMissing_->setAccessibleName(text("Open missing windows"));
    launchMissing_->setEnabled(isEditable_);
    missingRow->addWidget(launchMissing_, 0, Qt::AlignVCenter);
    configurationRows->addLayout(missingRow);
    QObject::connect(launchMissing_, &QAbstractButton::toggled, this, [this](bool on) {
        if (reloading_ || !isEditable_) {
            return;
        }
        auto edited = profile_.get();
        edited.launchMissingWindows = on;
        profile_.set(std::move(edited));
    });
    auto* focusRow = new QHBoxLayout();
    focusRow->addLayout(rowLabel("macwindow", text("Focus window"), configurationBox), 1);
    focusPicker_ = new QComboBox(configurationBox);
    focusPicker_->setAccessibleName(text("Focus window"));
    focusPicker_->setEnabled(isEditable_);
    focusPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    focusRow->addWidget(focusPicker_);
    configurationRows->addLayout(focusRow);
    QObject::connect(focusPicker_, &QComboBox::activated, this, [this](int index) {
        if (reloading_ || !isEditable_ || index < 0 || index >= static_cast<int>(focusValues_.size())) {
            return;
        }
        profile_.set(FocusWindowGroups::choosing(profile_.get(), focusValues_[static_cast<std::size_t>(index)]));
    });

    if (isEditable_) {
        triggerSection_ = new QWidget(sections);
        triggerSection_->setObjectName("triggerSection");
        auto* triggerStack = sectionStack(triggerSection_);
        triggerStack->addWidget(sectionHeader("Trigger", triggerSection_));
        auto* triggerBox = new DetailFormSectionBox(triggerSection_);
        auto* triggers = sectionRows(triggerBox);
        triggerStack->addWidget(triggerBox);
        auto* shortcutRow = new QHBoxLayout();
        shortcutRow->addLayout(rowLabel("keyboard", text("Shortcut"), triggerBox), 1);
        recorder_ = new KeyboardShortcuts::ShortcutsRecorder(
            SwiftUI::Binding<std::optional<KeyboardShortcuts::Shortcut>>(
                [binding] { return binding.get().shortcut; },
                [binding](std::optional<KeyboardShortcuts::Shortcut> shortcut) {
                    auto edited = binding.get();
                    edited.shortcut = shortcut;
                    binding.set(std::move(edited));
                }),
            std::nullopt, true, true, true,
            [this, alive](const KeyboardShortcuts::Shortcut& shortcut) -> std::optional<std::string> {
                if (auto living = alive.lock(); !living || !*living) {
                    return std::nullopt;
                }
                return shortcutConflictMessage(shortcut);
            },
            [](const std::optional<KeyboardShortcuts::Shortcut>&) {}, triggerBox);
        shortcutRow->addWidget(recorder_);
        triggers->addLayout(shortcutRow);
        auto* displayRow = new QHBoxLayout();
        displayRow->addWidget(rowSymbol("display", triggerBox), 0, Qt::AlignTop);
        auto* displayText = new QVBoxLayout();
        displayText->setSpacing(3);
        displayText->addWidget(new QLabel(text("Restore when a display is connected"), triggerBox));
        displayText->addWidget(rowCaption("Restore using the selected restore mode when this display is connected, even "
                                          "if it is not bound to this workspace.",
                                          triggerBox));
        displayRow->addLayout(displayText, 1);
        displayTrigger_ = new QComboBox(triggerBox);
        displayTrigger_->setAccessibleName(text("Restore when a display is connected"));
        displayTrigger_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        displayRow->addWidget(displayTrigger_, 0, Qt::AlignVCenter);
        triggers->addLayout(displayRow);
        column_->addWidget(triggerSection_);
        QObject::connect(displayTrigger_, &QComboBox::activated, this, [this](int index) {
            if (reloading_ || index < 0 || index >= static_cast<int>(displayTriggerValues_.size())) {
                return;
            }
            auto edited = profile_.get();
            edited.restoreOnDisplayConnection = displayTriggerValues_[static_cast<std::size_t>(index)];
            profile_.set(std::move(edited));
            reload();
        });

        // Its row's background is red at 0.05, over the section's own box.
        auto* deleteBox = new DetailFormSectionBox(sections, SwiftUI::Color::red(), 0.05);
        deleteSection_ = deleteBox;
        deleteSection_->setObjectName("deleteSection");
        auto* deleteRow = new QHBoxLayout();
        sectionRows(deleteBox)->addLayout(deleteRow);
        deleteRow->setContentsMargins(0, 4, 0, 4);
        deleteRow->setSpacing(16);
        auto* deleteText = new QVBoxLayout();
        deleteText->setSpacing(4);
        auto* deleteTitle = formText("Delete profile", deleteSection_, 0, QFont::DemiBold, false);
        deleteTitle->setObjectName("deleteTitle");
        deleteText->addWidget(deleteTitle);
        // The callout font.
        auto* deleteCaption = formText("This cannot be undone.", deleteSection_, 12, QFont::Normal, true);
        deleteCaption->setObjectName("deleteCaption");
        deleteText->addWidget(deleteCaption);
        deleteRow->addLayout(deleteText);
        deleteRow->addStretch();
        delete_ = new TintedBorderedButton(text("Delete profile..."), SwiftUI::Color::red(), deleteSection_);
        delete_->setObjectName("deleteButton");
        deleteRow->addWidget(delete_, 0, Qt::AlignVCenter);
        column_->addWidget(deleteSection_);
        QObject::connect(delete_, &QPushButton::clicked, this, [this] { requestDelete(); });
    }
    column_->addStretch();
}

void WorkspaceDetailFormView::reload() {
    const auto profile = profile_.get();
    reloading_ = true;
    refreshCanvasSection(profile);
    refreshConfiguration(profile);
    refreshTriggers(profile);
    reloading_ = false;
    std::vector<Foundation::UUID> ids;
    for (const auto& binding : profile.bindings) {
        ids.push_back(binding.id);
    }
    if (ids != shownLayoutIDs_) {
        shownLayoutIDs_ = ids;
        layoutListDidChange(ids);
    }
}

void WorkspaceDetailFormView::refreshCanvasSection(const WorkspaceProfile& profile) {
    if (canvas_) {
        auto fields = canvas_->fields();
        fields.selectionID = selectedLayoutID_;
        fields.availableDisplays = model_->availableDisplays();
        canvas_->setFields(std::move(fields));
    }
    if (!isEditable_) {
        return;
    }
    hint_->setVisible(profile.displays.empty());
    const auto addable = addableDisplays(profile, model_->availableDisplays());
    addDisplay_->setEnabled(!addable.empty());
    auto* menu = addDisplay_->menu();
    menu->clear();
    std::weak_ptr<bool> alive = alive_;
    for (const auto& display : addable) {
        auto identifier = display.displayIdentifier;
        auto* action = menu->addAction(QString::fromStdString(displayTitle(display)));
        QObject::connect(action, &QAction::triggered, this, [this, alive, identifier] {
            if (auto living = alive.lock(); living && *living) {
                addDisplay(identifier);
            }
        });
    }
}

void WorkspaceDetailFormView::refreshConfiguration(const WorkspaceProfile& profile) {
    restoreModePicker_->reload();
    launchMissing_->setChecked(profile.launchMissingWindows);
    const auto groups = FocusWindowGroups::of(profile);
    focusPicker_->clear();
    focusValues_.clear();
    focusPicker_->addItem(text("(Last Focus)"));
    focusValues_.push_back(std::nullopt);
    for (const auto& group : groups) {
        // Section headers are items that cannot be chosen.
        focusPicker_->addItem(QString::fromStdString(group.title));
        focusPicker_->setItemData(focusPicker_->count() - 1, 0, Qt::UserRole - 1);
        focusValues_.push_back(std::nullopt);
        for (const auto& window : group.windows) {
            focusPicker_->addItem(QString::fromStdString(FocusWindowGroups::itemTitle(window)));
            focusValues_.push_back(window.uuid);
        }
    }
    const auto selection = FocusWindowGroups::selection(profile, groups);
    int index = 0;
    for (std::size_t item = 0; item < focusValues_.size(); ++item) {
        if (selection && focusValues_[item] == selection) {
            index = static_cast<int>(item);
        }
    }
    focusPicker_->setCurrentIndex(index);
}

void WorkspaceDetailFormView::refreshTriggers(const WorkspaceProfile& profile) {
    if (!isEditable_) {
        return;
    }
    recorder_->reload();
    const auto options = displayTriggerOptions(profile, model_->availableDisplays());
    displayTrigger_->clear();
    displayTriggerValues_.clear();
    int chosen = 0;
    for (const auto& option : options) {
        if (option.value == profile.restoreOnDisplayConnection) {
            chosen = displayTrigger_->count();
        }
        displayTrigger_->addItem(QString::fromStdString(option.title));
        displayTriggerValues_.push_back(option.value);
    }
    displayTrigger_->setCurrentIndex(chosen);
}

std::optional<std::string>
WorkspaceDetailFormView::shortcutConflictMessage(const KeyboardShortcuts::Shortcut& shortcut) const {
    return ShortcutConflictMessage::message(shortcut, profile_.get().id, model_->store()->profiles(),
                                            WorkspaceEnvironment::provider()->stashConfiguration());
}

void WorkspaceDetailFormView::addDisplay(const std::string& displayIdentifier) {
    auto copy = profile_.get();
    model_->addDisplay(displayIdentifier, copy);
    profile_.set(std::move(copy));
    reload();
}

void WorkspaceDetailFormView::requestDelete() { requestDeleteOrBeep(*model_, profile_.get().id); }

double WorkspaceDetailFormView::layoutPreviewHeight() const {
    return layoutPreviewHeight(profile_.get(), selectedLayoutID_);
}

void WorkspaceDetailFormView::handlePreviewLayout(const std::optional<Foundation::UUID>& id) {
    if (id == selectedLayoutID_) {
        selectLayout(std::nullopt);
        return;
    }
    selectLayout(id);
    if (!id || isLayoutPreviewExpanded_) {
        return;
    }
    const auto profile = profile_.get();
    const auto binding = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                      [&](const WorkspaceBinding& candidate) { return candidate.id == *id; });
    if (binding != profile.bindings.end() && !binding->windows.empty()) {
        setPendingPreviewLayoutID(id);
    }
}

void WorkspaceDetailFormView::selectLayout(const std::optional<Foundation::UUID>& id) {
    setPendingPreviewLayoutID(std::nullopt);
    if (!id) {
        selectedLayoutID_.reset();
        isLayoutPreviewExpanded_ = false;
        refreshPreview();
        return;
    }
    if (id == selectedLayoutID_) {
        return;
    }
    if (isLayoutPreviewExpanded_) {
        startSelectionChange();
    }
    selectedLayoutID_ = id;
    refreshPreview();
}

void WorkspaceDetailFormView::collapseLayoutPreview() {
    setPendingPreviewLayoutID(std::nullopt);
    selectLayout(std::nullopt);
}

void WorkspaceDetailFormView::setPendingPreviewLayoutID(const std::optional<Foundation::UUID>& id) {
    if (id == pendingPreviewLayoutID_) {
        return;
    }
    pendingPreviewLayoutID_ = id;
    // A new request cancels the waiting one.
    const auto generation = ++pendingGeneration_;
    if (!id) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    const auto kept = *id;
    Foundation::DispatchQueue::main().asyncAfter(
        Concurrency::ContinuousClock::now() + Concurrency::seconds(previewExpansionDelay),
        [this, alive, generation, kept] {
            auto living = alive.lock();
            if (!living || !*living || generation != pendingGeneration_) {
                return;
            }
            if (pendingPreviewLayoutID_ != kept || selectedLayoutID_ != kept) {
                return;
            }
            const auto profile = profile_.get();
            const auto binding = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                              [&](const WorkspaceBinding& candidate) { return candidate.id == kept; });
            if (binding == profile.bindings.end() || binding->windows.empty()) {
                return;
            }
            pendingPreviewLayoutID_.reset();
            isLayoutPreviewExpanded_ = true;
            refreshPreview();
        });
}

void WorkspaceDetailFormView::layoutListDidChange(const std::vector<Foundation::UUID>& ids) {
    if (!selectedLayoutID_ || std::find(ids.begin(), ids.end(), *selectedLayoutID_) != ids.end()) {
        return;
    }
    if (isLayoutPreviewExpanded_ && !ids.empty()) {
        selectLayout(ids.front());
    } else {
        selectLayout(std::nullopt);
    }
}

void WorkspaceDetailFormView::refreshPreview() {
    if (canvas_) {
        auto fields = canvas_->fields();
        fields.selectionID = selectedLayoutID_;
        canvas_->setFields(std::move(fields));
    }
    const double now = CACurrentMediaTime();
    const auto spring = SwiftUI::Timing::of(layoutPreviewSpring);
    if (!isLayoutPreviewExpanded_) {
        if (previewPanel_) {
            // It slides out to the bottom edge, and takes no clicks from the moment the collapse starts.
            delete leavingPanel_.data();
            leavingPanel_ = previewPanel_;
            leavingPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);
            previewPanel_ = nullptr;
            detailPane_ = nullptr;
            delete selectionChangeView_.data();
            selectionChange_.jump(0);
            previewInset_.animate(0, now, spring);
            layoutPreviewFrame();
            previewTicker_->update();
        }
        return;
    }
    WorkspaceLayoutDetailPreviewView::Fields fields;
    fields.profile = profile_;
    fields.selectionID = selectedLayoutID_;
    fields.isEditable = isEditable_;
    fields.inspectorWidth = 260;
    if (!previewPanel_) {
        // Opened again while the last one still leaves: the new one comes in from where that one has got to.
        delete leavingPanel_.data();
        previewPanel_ = new QWidget(previewSlot_);
        previewPanel_->setObjectName("layoutPreviewPanel");
        auto* stack = new QVBoxLayout(previewPanel_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* headerButton = new LayoutPreviewHeader(previewPanel_);
        headerButton->setObjectName("layoutPreviewHeader");
        stack->addWidget(headerButton);
        std::weak_ptr<bool> alive = alive_;
        QObject::connect(headerButton, &QAbstractButton::clicked, this, [this, alive] {
            if (auto living = alive.lock(); living && *living) {
                collapseLayoutPreview();
            }
        });
        // The pane lays its parts over its whole rectangle: its padding is this holder's.
        auto* paneHolder = new QWidget(previewPanel_);
        paneHolder->setObjectName("layoutPreviewPaneHolder");
        auto* padding = new QVBoxLayout(paneHolder);
        padding->setContentsMargins(26, 0, 26, 10);
        detailPane_ = new WorkspaceLayoutDetailPreviewView(fields, paneHolder);
        padding->addWidget(detailPane_);
        stack->addWidget(paneHolder, 1);
        Utils::glassBackground(previewPanel_, 0, 1, std::nullopt, true);
        previewEntering_ = true;
        previewPanel_->show();
    } else {
        detailPane_->setFields(fields);
    }
    previewPanelHeight_ = layoutPreviewHeight() + layoutPreviewHeaderHeight;
    previewInset_.animate(previewPanelHeight_, now, spring);
    layoutPreviewFrame();
    previewTicker_->update();
}

void WorkspaceDetailFormView::startSelectionChange() {
    if (!previewPanel_ || !detailPane_) {
        return;
    }
    auto* paneHolder = detailPane_->parentWidget();
    delete selectionChangeView_.data();
    selectionChangeView_ = new SelectionChangePicture(
        paneHolder->grab(), [this] { return selectionChange_.value(CACurrentMediaTime()); }, previewPanel_);
    selectionChangeView_->setObjectName("layoutPreviewSelectionChange");
    selectionChangeView_->setGeometry(paneHolder->geometry());
    selectionChangeView_->show();
    selectionChangeView_->raise();
    selectionChange_.jump(1);
    selectionChange_.animate(0, CACurrentMediaTime(),
                             SwiftUI::Timing::of(SwiftUI::Curve::easeInOut(selectionChangeDuration)));
    previewTicker_->update();
}

double WorkspaceDetailFormView::layoutPreviewInset() const {
    return std::max(0.0, previewInset_.value(CACurrentMediaTime()));
}

double WorkspaceDetailFormView::selectionChangeOpacity() const {
    return selectionChangeView_ ? std::clamp(selectionChange_.value(CACurrentMediaTime()), 0.0, 1.0) : 0;
}

void WorkspaceDetailFormView::layoutPreviewFrame() {
    if (!previewSlot_) {
        return;
    }
    const double now = CACurrentMediaTime();
    const bool moving = previewInset_.isMoving(now);
    if (!moving) {
        // At rest it stays there.
        previewInset_.jump(previewInset_.target());
        previewEntering_ = false;
        if (leavingPanel_ && !previewPanel_) {
            delete leavingPanel_.data();
        }
    }
    const double inset = layoutPreviewInset();
    previewSlot_->setFixedHeight(static_cast<int>(std::lround(inset)));
    // Coming in or going out it keeps its whole height and the edge cuts it; open, it follows the spring's height.
    if (auto* panel = previewPanel_ ? previewPanel_ : leavingPanel_.data()) {
        const double height = previewPanel_ && !previewEntering_ ? inset : previewPanelHeight_;
        panel->setGeometry(0, 0, previewSlot_->width(), static_cast<int>(std::lround(height)));
        if (selectionChangeView_ && detailPane_) {
            selectionChangeView_->setGeometry(detailPane_->parentWidget()->geometry());
        }
    }
    if (selectionChangeView_) {
        if (selectionChange_.isMoving(now)) {
            selectionChangeView_->update();
        } else {
            selectionChange_.jump(0);
            delete selectionChangeView_.data();
        }
    }
}

} // namespace Workspace
