#include "Deskloom/Settings/PermissionsSettingView.hpp"

#include "Deskloom/Settings/SettingsForm.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace Deskloom {

namespace {

QString permissionsSettingText(const char* key) { return QString::fromStdString(Foundation::localizedString(key)); }

// "Granted" with the filled check mark, both in green, or the button; both live in one trailing slot.
QWidget* permissionsSettingState(QWidget*& granted, QPushButton*& button) {
    auto* slot = new QWidget;
    auto* stack = new QHBoxLayout(slot);
    stack->setContentsMargins(0, 0, 0, 0);
    granted = new QWidget(slot);
    granted->setObjectName(QStringLiteral("granted"));
    auto* label = new QHBoxLayout(granted);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(5);
    auto* symbol = new QLabel(granted);
    symbol->setObjectName(QStringLiteral("checkmark.circle.fill"));
    symbol->setAlignment(Qt::AlignCenter);
    SwiftUI::setSymbol(*symbol,
                       SwiftUI::Image::systemName("checkmark.circle.fill")
                           .font(13)
                           .foregroundStyle({SwiftUI::Color::green()}),
                       13);
    auto* text = new QLabel(permissionsSettingText("Granted"), granted);
    text->setObjectName(QStringLiteral("grantedText"));
    SwiftUI::followEnvironment(*text, [text](const SwiftUI::EnvironmentValues& environment) {
        const auto green = SwiftUI::Color::green().resolve(environment);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(green.red, green.green, green.blue, green.opacity));
        text->setPalette(palette);
    });
    label->addWidget(symbol);
    label->addWidget(text);
    button = new QPushButton(permissionsSettingText("Grant Access"), slot);
    stack->addWidget(granted);
    stack->addWidget(button);
    return slot;
}

} // namespace

PermissionsSettingView::PermissionsSettingView(std::shared_ptr<PermissionManager> permissionManager, QWidget* parent)
    : NSView(parent), permissionManager_(std::move(permissionManager)),
      presence_(*this, [this] { appeared(); }, [this] { disappeared(); }) {
    auto* form = makeSettingsForm(this);
    auto section = addSettingsSection(form, this, nullptr);
    section.rows->addWidget(settingsRow(permissionsSettingText("Accessibility"),
                                        permissionsSettingState(accessibilityGranted_, accessibilityButton_)));
    section.rows->addWidget(settingsRow(permissionsSettingText("Automation"),
                                        permissionsSettingState(automationGranted_, automationButton_)));
    form->addStretch(1);

    QObject::connect(accessibilityButton_, &QPushButton::clicked, this,
                     [this] { permissionManager_->requestAccessibility(); });
    QObject::connect(automationButton_, &QPushButton::clicked, this, [this] {
        if (permissionManager_->isRequestingAutomation()) {
            return;
        }
        auto manager = permissionManager_;
        tasks_.push_back(Concurrency::spawn(Concurrency::MainActor::shared(),
                                            [manager]() -> Concurrency::Task<void> { co_await manager->requestAutomation(); }));
    });
    auto redraw = [this](bool) { update(); };
    observations_.push_back(permissionManager_->accessibilityGrantedPublisher().sink(redraw));
    observations_.push_back(permissionManager_->automationGrantedPublisher().sink(redraw));
    observations_.push_back(permissionManager_->isRequestingAutomationPublisher().sink(redraw));
}

PermissionsSettingView::~PermissionsSettingView() {
    presence_.leave();
    for (auto& task : tasks_) {
        task.cancel();
    }
}

void PermissionsSettingView::update() {
    if (!accessibilityButton_ || !automationButton_) {
        return;
    }
    bool accessibility = permissionManager_->accessibilityGranted();
    accessibilityGranted_->setVisible(accessibility);
    accessibilityButton_->setVisible(!accessibility);
    bool automation = permissionManager_->automationGranted();
    automationGranted_->setVisible(automation);
    automationButton_->setVisible(!automation);
    automationButton_->setEnabled(!permissionManager_->isRequestingAutomation());
}

void PermissionsSettingView::startRefresh() {
    // Finished tasks are dropped so that a long stay on the page keeps nothing.
    std::erase_if(tasks_, [](const Concurrency::TaskHandle<void>& task) { return task.isFinished(); });
    auto manager = permissionManager_;
    tasks_.push_back(Concurrency::spawn(Concurrency::MainActor::shared(),
                                        [manager]() -> Concurrency::Task<void> { co_await manager->refresh(); }));
}

void PermissionsSettingView::appeared() {
    activation_.emplace([this] { startRefresh(); });
    startRefresh();
}

void PermissionsSettingView::disappeared() { activation_.reset(); }

void PermissionsSettingView::viewDidMoveToWindow() {
    applySettingsPalette(*this, SwiftUI::environment(*this).colorScheme);
    presence_.reevaluate();
}

} // namespace Deskloom
