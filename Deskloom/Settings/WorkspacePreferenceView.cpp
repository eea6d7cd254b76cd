#include "Deskloom/Settings/WorkspacePreferenceView.hpp"

#include "Deskloom/Settings/LiquidGlassEffectSelectView.hpp"
#include "Deskloom/Settings/SettingsForm.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Deskloom/Settings/SettingsNumberStepper.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/NSPopUpButton.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Utils/Views/GlassBackgroundView.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace Deskloom {

using StagePageScreenSelection = Workspace::WorkspaceStageConfiguration::ScreenSelection;
using StagePageEdge = Workspace::WorkspaceStageConfiguration::Edge;

namespace {

QString stagePageText(const char* key) { return QString::fromStdString(Foundation::localizedString(key)); }

constexpr StagePageEdge stagePageEdges[4] = {StagePageEdge::left, StagePageEdge::right, StagePageEdge::top, StagePageEdge::bottom};
constexpr const char* stagePageEdgeTitles[4] = {"Left", "Right", "Top", "Bottom"};

// A number row's control for a value in seconds: the stepper with its field, then the unit.
QWidget* stagePageSecondsControl(SettingsNumberStepper* stepper) {
    auto* control = new QWidget;
    auto* stack = new QHBoxLayout(control);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stepper->setParent(control);
    stack->addWidget(stepper);
    auto* unit = new QLabel(stagePageText("s"), control);
    unit->setObjectName(QStringLiteral("unit"));
    unit->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(unit);
    return control;
}

} // namespace

WorkspacePreferenceView::WorkspacePreferenceView(
    DeskloomPreferences& container, std::shared_ptr<Workspace::WorkspacePreviewWindowController> controller,
    QWidget* parent)
    : NSView(parent), container_(container), controller_(std::move(controller)), screens_(NSScreen::screens()),
      presence_(*this, [this] { handleAppear(); }, [this] { handleDisappear(); }) {
    buildLayout();
    observation_ = container_.valuePublisher().sink([this](const DeskloomPreference&) { reload(); });
    screenParametersObserver_ = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationDidChangeScreenParametersNotification, nullptr,
        [this](const Foundation::Notification&) { refreshScreens(); });
}

WorkspacePreferenceView::~WorkspacePreferenceView() {
    // The editor stores a pending edit as it goes, while the page can still take it.
    delete glassEditor_;
    glassEditor_ = nullptr;
    *alive_ = false;
    // Destroying the page takes it off the screen: its hold must not outlive it.
    presence_.leave();
    if (screenParametersObserver_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*screenParametersObserver_);
    }
}

// MARK: - Screens

std::vector<WorkspacePreferenceView::ScreenOption>
WorkspacePreferenceView::screenOptions(const std::vector<std::shared_ptr<NSScreen>>& screens,
                                       const StagePageScreenSelection& current) {
    std::vector<ScreenOption> options;
    options.push_back({Foundation::localizedString("Any screen"), StagePageScreenSelection::currentMouse()});
    options.push_back({{}, StagePageScreenSelection::currentMouse(), true});
    bool currentListed = false;
    for (const auto& screen : screens) {
        auto identifier = WindowTools::displayIdentifier(*screen);
        currentListed = currentListed || (current.kind == StagePageScreenSelection::Kind::displayIdentifier &&
                                          current.displayIdentifier == identifier);
        options.push_back({screen->localizedName(), StagePageScreenSelection::display(identifier)});
    }
    // A stored display that is not connected stays visible and selected.
    if (current.kind == StagePageScreenSelection::Kind::displayIdentifier && !currentListed) {
        options.push_back({Foundation::localizedString("Display Identifier: ") + current.displayIdentifier, current});
    }
    return options;
}

void WorkspacePreferenceView::refreshScreens() {
    screens_ = NSScreen::screens();
    reloadScreenOptions();
}

// MARK: - The rail's hold

void WorkspacePreferenceView::handleAppear() {
    refreshScreens();
    didAppear_ = true;
    std::weak_ptr<bool> alive = alive_;
    Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
        try {
            co_await Concurrency::sleep(Concurrency::milliseconds(200));
        } catch (const Concurrency::CancellationError&) {
            // A wait ended early counts as finished.
        }
        auto held = alive.lock();
        if (!held || !*held || !didAppear_) {
            co_return;
        }
        auto controller = controller_ ? controller_ : Workspace::WorkspacePreviewWindowController::shared();
        controller->holdVisibility(workspaceStageVisibilityKey_);
    });
}

void WorkspacePreferenceView::handleDisappear() {
    didAppear_ = false;
    auto controller = controller_ ? controller_ : Workspace::WorkspacePreviewWindowController::shared();
    controller->releaseVisibilityHold(workspaceStageVisibilityKey_);
}

// MARK: - Editing

template <class F> void WorkspacePreferenceView::updateStage(F change) {
    auto value = container_.value();
    change(value.workspaceStage);
    container_.setValue(value);
}

SwiftUI::Binding<double> WorkspacePreferenceView::numberBinding(double DeskloomPreference::WorkspaceStage::*field) {
    return SwiftUI::Binding<double>([this, field] { return container_.value().workspaceStage.*field; },
                                    [this, field](double value) {
                                        updateStage([&](DeskloomPreference::WorkspaceStage& stage) { stage.*field = value; });
                                    });
}

void WorkspacePreferenceView::buildLayout() {
    auto* form = makeSettingsForm(this);
    // The form keeps the keyboard focus, not the first number field.
    setFocusPolicy(Qt::StrongFocus);

    auto position = addSettingsSection(form, this, settingsSectionTitle(stagePageText("Position")));
    position_ = position.container;
    targetScreen_ = new NSPopUpButton;
    QObject::connect(targetScreen_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= shownOptions_.size() || shownOptions_[index].isDivider) {
            reloadScreenOptions();
            return;
        }
        auto selection = shownOptions_[index].selection;
        updateStage([&](DeskloomPreference::WorkspaceStage& stage) { stage.screen = selection; });
    });
    position.rows->addWidget(settingsRow(stagePageText("Target Screen"), targetScreen_));
    auto* segments = new QWidget;
    auto* segmentStack = new QHBoxLayout(segments);
    segmentStack->setContentsMargins(0, 0, 0, 0);
    segmentStack->setSpacing(0);
    edge_ = new QButtonGroup(segments);
    edge_->setExclusive(true);
    for (int index = 0; index < 4; ++index) {
        auto* segment = new QPushButton(stagePageText(stagePageEdgeTitles[index]), segments);
        segment->setCheckable(true);
        edge_->addButton(segment, index);
        segmentStack->addWidget(segment);
    }
    QObject::connect(edge_, &QButtonGroup::idClicked, this, [this](int index) {
        updateStage([index](DeskloomPreference::WorkspaceStage& stage) { stage.edge = stagePageEdges[index]; });
    });
    position.rows->addWidget(settingsRow(stagePageText("Stage Edge"), segments));
    gap_ = new SettingsNumberStepper(numberBinding(&DeskloomPreference::WorkspaceStage::gap), 0, 100, 1);
    position.rows->addWidget(settingsRow(stagePageText("Screen Edge Gap"), gap_));

    auto visibility = addSettingsSection(
        form, this, nullptr,
        stagePageText("When Stage is hidden, you can still restore workspaces from the menu bar, with keyboard "
                      "shortcuts, or by connecting a display."));
    visibility_ = visibility.container;
    hideStage_ = new QCheckBox(stagePageText("Hide Stage"), visibility.box);
    visibility.rows->addWidget(hideStage_);
    QObject::connect(hideStage_, &QCheckBox::toggled, this, [this](bool on) {
        updateStage([on](DeskloomPreference::WorkspaceStage& stage) { stage.isHidden = on; });
    });

    auto interaction = addSettingsSection(form, this, settingsSectionTitle(stagePageText("Interaction")));
    interaction_ = interaction.container;
    dwell_ = new SettingsNumberStepper(numberBinding(&DeskloomPreference::WorkspaceStage::edgeHoverDwellDuration), 0,
                                       5, 0.05);
    dismiss_ = new SettingsNumberStepper(numberBinding(&DeskloomPreference::WorkspaceStage::edgeLeaveDismissDelay), 0,
                                         5, 0.05);
    interaction.rows->addWidget(settingsRow(stagePageText("Edge Hover Dwell Duration"), stagePageSecondsControl(dwell_)));
    interaction.rows->addWidget(settingsRow(stagePageText("Edge Leave Dismiss Delay"), stagePageSecondsControl(dismiss_)));

    if (Utils::systemGlassAvailable()) {
        auto appearance = addSettingsSection(form, this, settingsSectionTitle(stagePageText("Appearance")));
        appearance_ = appearance.container;
        glassEditor_ = new LiquidGlassEffectSelectView(SwiftUI::Binding<Utils::LiquidGlassStyle>(
            [this] { return container_.value().workspaceStage.glassEffectStyle; },
            [this](Utils::LiquidGlassStyle style) {
                updateStage([&](DeskloomPreference::WorkspaceStage& stage) { stage.glassEffectStyle = style; });
            }));
        glassEditor_->setParent(appearance.box);
        appearance.rows->addWidget(glassEditor_);
    }
    form->addStretch(1);
    reload();
}

void WorkspacePreferenceView::reload() {
    auto stage = container_.value().workspaceStage;
    for (auto* section : {position_, interaction_, appearance_}) {
        if (section) {
            section->setEnabled(!stage.isHidden);
        }
    }
    {
        QSignalBlocker blocker(hideStage_);
        hideStage_->setChecked(stage.isHidden);
    }
    auto edge = std::find(std::begin(stagePageEdges), std::end(stagePageEdges), stage.edge) - std::begin(stagePageEdges);
    if (auto* button = edge_->button(static_cast<int>(edge)); button && !button->isChecked()) {
        button->setChecked(true);
    }
    gap_->reload();
    dwell_->reload();
    dismiss_->reload();
    reloadScreenOptions();
    if (glassEditor_) {
        glassEditor_->styleDidChange();
    }
}

void WorkspacePreferenceView::reloadScreenOptions() {
    auto current = container_.value().workspaceStage.screen;
    auto options = screenOptions(screens_, current);
    QSignalBlocker blocker(targetScreen_);
    if (options != shownOptions_) {
        shownOptions_ = options;
        targetScreen_->clear();
        for (std::size_t index = 0; index < options.size(); ++index) {
            if (options[index].isDivider) {
                targetScreen_->insertSeparator(static_cast<int>(index));
            } else {
                targetScreen_->addItem(QString::fromStdString(options[index].title));
            }
        }
    }
    for (std::size_t index = 0; index < options.size(); ++index) {
        if (!options[index].isDivider && options[index].selection == current) {
            targetScreen_->setCurrentIndex(static_cast<int>(index));
            break;
        }
    }
}

// MARK: - Screen presence

void WorkspacePreferenceView::viewDidMoveToWindow() {
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    applySettingsPalette(*this, scheme);
    // The chosen edge stands out as a segmented control's selection does; the colours are the window's scheme's.
    const bool dark = scheme == SwiftUI::ColorScheme::dark;
    if (auto* segments = edge_->button(0)->parentWidget()) {
        segments->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid rgba(128, 128, 128, 0.5); padding: 3px 12px; "
                           "background: transparent; color: %1; }"
                           "QPushButton:disabled { color: %2; }"
                           "QPushButton:checked { background: #007aff; border-color: #007aff; color: #ffffff; }"
                           "QPushButton:checked:disabled { background: rgba(0, 122, 255, 0.4); }")
                .arg(dark ? QStringLiteral("rgba(255, 255, 255, 0.9)") : QStringLiteral("rgba(0, 0, 0, 0.85)"),
                     dark ? QStringLiteral("rgba(255, 255, 255, 0.3)") : QStringLiteral("rgba(0, 0, 0, 0.3)")));
    }
    presence_.reevaluate();
}

} // namespace Deskloom
