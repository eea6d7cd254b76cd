#include "Deskloom/Views/Onboarding/PermissionView.hpp"

#include "Deskloom/Views/Onboarding/LoginItemHelper.hpp"

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Deskloom {

namespace {

QFont permissionViewFont(int points, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

QPixmap applicationIconPixmap() {
    auto icon = NSImage::imageNamed(NSImageNameApplicationIcon);
    if (!icon) {
        return {};
    }
    NSRect proposed = CGRectMake(0, 0, 160, 160);
    auto cgImage = icon->CGImageForProposedRect(&proposed, nullptr, {});
    if (!cgImage) {
        return {};
    }
    QPixmap pixmap = QPixmap::fromImage(CoreGraphicsBridge::qImage(*cgImage).copy());
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

} // namespace

PermissionView::PermissionView(std::shared_ptr<OnboardingPermissions> manager, std::function<void()> onComplete,
                               bool startAtLogin, QWidget* parent)
    : NSView(parent), manager_(std::move(manager)), onComplete_(std::move(onComplete)) {
    setObjectName(QStringLiteral("permissionView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(36, 36, 36, 36);
    stack->setSpacing(32);

    auto* header = new QVBoxLayout();
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(80, 80);
    icon->setScaledContents(true);
    icon->setPixmap(applicationIconPixmap());
    auto* welcome = new QLabel(QString::fromStdString(Foundation::localizedString("Welcome to Deskloom")), this);
    welcome->setObjectName(QStringLiteral("welcome"));
    welcome->setFont(permissionViewFont(24, QFont::Bold));
    welcome->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(
        QString::fromStdString(Foundation::localizedString("Allow Deskloom to manage windows and desktops.")), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 255);"));
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(welcome, 0, Qt::AlignHCenter);
    header->addWidget(subtitle, 0, Qt::AlignHCenter);
    stack->addLayout(header);

    auto* cards = new QVBoxLayout();
    cards->setSpacing(16);
    std::weak_ptr<OnboardingPermissions> weakManager = manager_;
    accessibilityCard_ = new PermissionCard("hand.point.up.braille.fill", "Accessibility Access",
                                            "is required to manage windows and layouts", false, false,
                                            [weakManager] {
                                                if (auto manager = weakManager.lock()) {
                                                    manager->requestAccessibility();
                                                }
                                            },
                                            this);
    accessibilityCard_->setObjectName(QStringLiteral("accessibilityCard"));
    automationCard_ = new PermissionCard("gearshape.2.fill", "System Events Automation",
                                         "is required to create, switch, and restore desktops", false, false,
                                         [weakManager] {
                                             auto manager = weakManager.lock();
                                             if (!manager) {
                                                 return;
                                             }
                                             Concurrency::spawn(Concurrency::MainActor::shared(),
                                                                [manager]() -> Concurrency::Task<void> {
                                                                    co_await manager->requestAutomation();
                                                                });
                                         },
                                         this);
    automationCard_->setObjectName(QStringLiteral("automationCard"));
    cards->addWidget(accessibilityCard_);
    cards->addWidget(automationCard_);
    stack->addLayout(cards);

    auto* footer = new QHBoxLayout();
    launchAtLogin_ = new QCheckBox(QString::fromStdString(Foundation::localizedString("Launch at login")), this);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    launchAtLogin_->setFont(permissionViewFont(14, QFont::Normal));
    launchAtLogin_->setChecked(startAtLogin);
    getStarted_ = new QPushButton(QString::fromStdString(Foundation::localizedString("Get Started")), this);
    getStarted_->setObjectName(QStringLiteral("getStarted"));
    getStarted_->setDefault(true);
    getStarted_->setMinimumHeight(32);
    // Bordered and prominent: filled with the accent colour, its text white; disabled, a grey fill and grey text.
    getStarted_->setStyleSheet(QStringLiteral(
        "QPushButton#getStarted { background-color: #007aff; color: #ffffff; border: none; border-radius: 8px;"
        " padding: 0px 18px; }"
        "QPushButton#getStarted:pressed { background-color: #0062cc; }"
        "QPushButton#getStarted:disabled { background-color: rgba(128, 128, 128, 46);"
        " color: rgba(128, 128, 128, 170); }"));
    QObject::connect(getStarted_, &QPushButton::clicked, this, [this] { getStarted(); });
    footer->addWidget(launchAtLogin_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(getStarted_, 0, Qt::AlignVCenter);
    stack->addLayout(footer);
    stack->addStretch(1);

    observation_ = manager_->observeChanges([this] { reload(); });
    reload();
}

PermissionView::~PermissionView() { stopPolling(); }

bool PermissionView::getStartedEnabled(bool accessibilityGranted, bool automationGranted, bool isRequestingAutomation) {
    return accessibilityGranted && automationGranted && !isRequestingAutomation;
}

bool PermissionView::startAtLogin() const { return launchAtLogin_->isChecked(); }

void PermissionView::reload() {
    bool accessibility = manager_->accessibilityGranted();
    bool automation = manager_->automationGranted();
    bool requesting = manager_->isRequestingAutomation();
    accessibilityCard_->setState(accessibility, false);
    automationCard_->setState(automation, requesting);
    getStarted_->setEnabled(getStartedEnabled(accessibility, automation, requesting));
}

void PermissionView::getStarted() {
    LoginItemHelper::setLaunchAtLogin(startAtLogin());
    if (onComplete_) {
        // Completion may close the window that holds this view.
        auto complete = onComplete_;
        complete();
    }
}

void PermissionView::paintEvent(QPaintEvent*) {
    // The regular material under the whole window: the title bar is transparent and the content fills the frame.
    auto window = nsWindow();
    auto appearance = window ? window->effectiveAppearance() : NSApplication::shared().effectiveAppearance();
    bool dark = appearance && appearance->bestMatchFromAppearancesWithNames({NSAppearanceNameDarkAqua, NSAppearanceNameAqua}) ==
                                  NSAppearanceNameDarkAqua;
    QPainter painter(this);
    painter.fillRect(rect(), NSVisualEffectView::fillColor(NSVisualEffectMaterial::windowBackground, dark, true));
}

void PermissionView::viewDidMoveToWindow() {
    if (nsWindow()) {
        startPolling();
    } else if (polling_) {
        polling_->cancel();
        polling_.reset();
    }
}

void PermissionView::startPolling() {
    if (polling_ || pollingEnded_) {
        return;
    }
    polling_ = Concurrency::spawn(Concurrency::MainActor::shared(), [manager = manager_]() -> Concurrency::Task<void> {
        while (!Concurrency::isCancelled()) {
            co_await manager->refresh();
            try {
                co_await Concurrency::sleep(Concurrency::seconds(1));
            } catch (const Concurrency::CancellationError&) {
                co_return;
            }
        }
    });
}

void PermissionView::stopPolling() {
    pollingEnded_ = true;
    if (polling_) {
        polling_->cancel();
        polling_.reset();
    }
}

} // namespace Deskloom
