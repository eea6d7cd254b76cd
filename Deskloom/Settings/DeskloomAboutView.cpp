#include "Deskloom/Settings/DeskloomAboutView.hpp"

#include "CoreSupport/Logging/DiagnosticLogExport.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Deskloom/Settings/SettingsForm.hpp"
#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "Deskloom/Updates/DeskloomUpdater.hpp"
#include "MacToastKit/Views/ToastWindowController.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSSharingServicePicker.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/DateFormatter.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cctype>
#include <cmath>

namespace Deskloom {

namespace Logger = CoreSupport::Logger;

namespace {

// The community row's mark, as wide as the system font of size 21 draws its symbols.
constexpr double discordSymbolPoints = 21;

QString aboutText(const char* key) { return QString::fromStdString(Foundation::localizedString(key)); }

std::optional<std::string> aboutInfoString(const Foundation::Bundle& bundle, std::string_view key) {
    auto value = bundle.objectForInfoDictionaryKey(key);
    if (const auto* text = value ? value->getIf<std::string>() : nullptr) {
        return *text;
    }
    return std::nullopt;
}

Foundation::URL aboutURL(const char* address) {
    auto url = Foundation::URL::string(address);
    // Built-in addresses; a broken one is a programming error.
    if (!url) {
        throw std::logic_error(std::string("invalid built-in address ") + address);
    }
    return *url;
}

// The mail address as a URL path: letters, digits and the address's usual marks stay, everything else is
// percent-encoded, so that no part of it can add a query or another recipient.
std::string aboutEncodedAddress(const std::string& address) {
    static const std::string kept = "@.-_+~";
    std::string encoded;
    for (unsigned char c : address) {
        if (std::isalnum(c) || kept.find(static_cast<char>(c)) != std::string::npos) {
            encoded.push_back(static_cast<char>(c));
        } else {
            static const char* hex = "0123456789ABCDEF";
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// "Discord-Symbol": the community chat's mark as a template of its own, a rounded face with two eyes cut out, for
// the row to tint; `points` wide, drawn at twice that in pixels.
QPixmap aboutDiscordSymbol(double points, const QColor& colour) {
    constexpr double scale = 2;
    const double height = points * 0.76;
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(points * scale)), static_cast<int>(std::ceil(height * scale))));
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(scale);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = points;
    const double h = height;
    QPainterPath face;
    face.setFillRule(Qt::OddEvenFill);
    // A wide head, its top narrower than its cheeks, its chin pulled in at both ends.
    face.moveTo(w * 0.28, h * 0.06);
    face.cubicTo(w * 0.42, h * 0.0, w * 0.58, h * 0.0, w * 0.72, h * 0.06);
    face.cubicTo(w * 0.86, h * 0.12, w * 0.98, h * 0.52, w * 0.99, h * 0.82);
    face.cubicTo(w * 0.88, h * 0.94, w * 0.78, h * 0.98, w * 0.70, h * 0.99);
    face.lineTo(w * 0.64, h * 0.86);
    face.cubicTo(w * 0.55, h * 0.89, w * 0.45, h * 0.89, w * 0.36, h * 0.86);
    face.lineTo(w * 0.30, h * 0.99);
    face.cubicTo(w * 0.22, h * 0.98, w * 0.12, h * 0.94, w * 0.01, h * 0.82);
    face.cubicTo(w * 0.02, h * 0.52, w * 0.14, h * 0.12, w * 0.28, h * 0.06);
    face.closeSubpath();
    face.addEllipse(QPointF(w * 0.36, h * 0.56), w * 0.085, h * 0.125);
    face.addEllipse(QPointF(w * 0.64, h * 0.56), w * 0.085, h * 0.125);
    painter.fillPath(face, colour);
    return pixmap;
}

QColor aboutRowColour(const SwiftUI::Color& colour) {
    const auto resolved = colour.resolve(SwiftUI::EnvironmentValues{});
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

// The callout font's size, for the rows' subtitles.
constexpr int calloutPixels = 12;

// An action row: the icon (named `name`) in the row's colour and size, title over an optional subtitle, and a
// chevron. The website row's label has no chevron and no padding of its own (its row pads it).
QPushButton* aboutActionRow(QWidget* parent, const char* name, const QPixmap& iconPixmap, const QString& title,
                            const QString& subtitle, bool isWebsiteLabel = false) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setObjectName(QString::fromLatin1(name));
    auto* stack = new QHBoxLayout(button);
    const int padding = isWebsiteLabel ? 0 : 3;
    stack->setContentsMargins(padding, 4, padding, 4);
    stack->setSpacing(10);
    auto* icon = new QLabel(button);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedWidth(30);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(iconPixmap);
    stack->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLabel = new QLabel(title, button);
    if (!subtitle.isEmpty()) {
        QFont font = titleLabel->font();
        font.setWeight(QFont::Medium);
        titleLabel->setFont(font);
    }
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* subtitleLabel = new QLabel(subtitle, button);
        subtitleLabel->setObjectName(QStringLiteral("subtitle"));
        QFont callout = subtitleLabel->font();
        callout.setPixelSize(calloutPixels);
        subtitleLabel->setFont(callout);
        subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(subtitleLabel);
    }
    stack->addLayout(texts);
    if (isWebsiteLabel) {
        stack->addStretch(1);
    } else {
        stack->addSpacing(12);
        stack->addStretch(1);
        auto* chevron = new QLabel(button);
        chevron->setObjectName(QStringLiteral("chevron"));
        SwiftUI::setSymbol(*chevron,
                           SwiftUI::Image::systemName("chevron.right")
                               .font(12, SwiftUI::FontWeight::semibold)
                               .foregroundStyle({SwiftUI::Color::tertiary()}),
                           12);
        stack->addWidget(chevron);
    }
    button->setMinimumHeight(subtitle.isEmpty() ? 36 : 48);
    for (auto* label : button->findChildren<QLabel*>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return button;
}

// A row whose icon is a system symbol.
QPushButton* aboutActionRow(QWidget* parent, const char* symbol, const SwiftUI::Color& colour, double pointSize,
                            const QString& title, const QString& subtitle, bool isWebsiteLabel = false) {
    auto* row = aboutActionRow(parent, symbol, QPixmap(), title, subtitle, isWebsiteLabel);
    SwiftUI::setSymbol(*row->findChild<QLabel*>(QStringLiteral("icon")),
                       SwiftUI::Image::systemName(symbol).font(pointSize).foregroundStyle({colour}),
                       pointSize);
    return row;
}

} // namespace

// MARK: - Bundle facts

std::string DeskloomAboutView::bundleName(const Foundation::Bundle& bundle) {
    return aboutInfoString(bundle, "CFBundleName").value_or("");
}

std::string DeskloomAboutView::shortVersion(const Foundation::Bundle& bundle) {
    return aboutInfoString(bundle, "CFBundleShortVersionString").value_or("1.0");
}

std::string DeskloomAboutView::copyrightText(const Foundation::Bundle& bundle) {
    return aboutInfoString(bundle, "NSHumanReadableCopyright").value_or(copyrightFallback);
}

std::string DeskloomAboutView::diagnosticsArchiveName(Foundation::Date date, const Foundation::Bundle& bundle) {
    Foundation::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setTimeZone(Foundation::TimeZone::current());
    formatter.setDateFormat("yyyyMMdd-HHmmss");
    return bundleName(bundle) + "-logs-" + formatter.string(date) + ".zip";
}

std::optional<Foundation::URL> DeskloomAboutView::feedbackMailURL(const std::string& address) {
    if (address.empty()) {
        return std::nullopt;
    }
    return Foundation::URL::string("mailto:" + aboutEncodedAddress(address) + "?subject=Deskloom%20Feedback");
}

// MARK: - View

DeskloomAboutView::DeskloomAboutView(QWidget* parent) : DeskloomAboutView(Environment(), parent) {}

DeskloomAboutView::DeskloomAboutView(Environment environment, QWidget* parent)
    : NSView(parent), environment_(std::move(environment)), officialWebsiteURL_(aboutURL(officialWebsiteAddress)),
      discordURL_(aboutURL(discordAddress)) {
    if (!environment_.exportDiagnostics) {
        environment_.exportDiagnostics = [](Foundation::URL url) { return Logger::exportDiagnostics(std::move(url)); };
    }
    buildLayout();
    updaterObservation_ = updater().canCheckForUpdatesPublisher().sink([this](bool) { update(); });
    update();
}

DeskloomAboutView::~DeskloomAboutView() {
    *alive_ = false;
    copiedTask_.cancel();
    exportTask_.cancel();
    actionTask_.cancel();
}

DeskloomUpdateManager& DeskloomAboutView::updater() const {
    return environment_.updater ? *environment_.updater : DeskloomUpdateManager::shared();
}

void DeskloomAboutView::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);

    // The share item belongs to the window's toolbar, not to the page: the settings frame places it.
    share_ = new QPushButton(aboutText("Share Deskloom…"), this);
    share_->setObjectName(QStringLiteral("shareDeskloom"));
    share_->setFlat(true);
    SwiftUI::setSymbol(*share_, SwiftUI::Image::systemName("square.and.arrow.up"), 13);
    share_->hide();
    QObject::connect(share_, &QPushButton::clicked, this, [this] {
        std::weak_ptr<bool> alive = alive_;
        actionTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
            if (auto held = alive.lock(); held && *held) {
                co_await shareWebsiteLink();
            }
        });
    });

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 45, 0, 0);
    header->setSpacing(16);
    // The icon lies on a layer that casts the default shadow of the icon's own shape: radius 6, 3 points down,
    // black at 33 %.
    iconView_ = new NSView(content);
    iconView_->setFixedSize(96, 96);
    {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        const auto& layer = iconView_->layer();
        layer->setShadowColor(CAColor{0, 0, 0, 1});
        layer->setShadowOpacity(0.33);
        layer->setShadowRadius(6);
        layer->setShadowOffset(CGSizeMake(0, -3));
        CATransaction::commit();
    }
    auto* icon = new QLabel(iconView_);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setGeometry(0, 0, 96, 96);
    icon->setAlignment(Qt::AlignCenter);
    if (auto image = NSImage::imageNamed(NSImageNameApplicationIcon)) {
        if (auto cgImage = image->CGImageForProposedRect(nullptr, nullptr, {})) {
            auto pixmap = QPixmap::fromImage(CoreGraphicsBridge::qImage(*cgImage));
            pixmap = pixmap.scaled(192, 192, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(2);
            icon->setPixmap(pixmap);
        }
    }
    header->addWidget(iconView_, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    name_ = new QLabel(QString::fromStdString(bundleName()), content);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(22);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    version_ = new QLabel(
        QString::fromStdString(Foundation::localizedFormat("Version %@", {shortVersion()})), content);
    version_->setForegroundRole(QPalette::PlaceholderText);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyright_ = new QLabel(QString::fromStdString(copyrightText()), content);
    QFont caption = copyright_->font();
    caption.setPixelSize(10);
    copyright_->setFont(caption);
    copyright_->setForegroundRole(QPalette::PlaceholderText);
    copyright_->setContentsMargins(0, 2, 0, 0);
    for (auto* label : {name_, version_, copyright_}) {
        texts->addWidget(label, 0, Qt::AlignHCenter);
    }
    header->addLayout(texts);
    page->addLayout(header);

    auto* formHolder = new QWidget(content);
    formHolder->setMaximumWidth(560);
    auto* form = makeSettingsForm(formHolder);
    form->setContentsMargins(24, 24, 24, 24);

    auto links = addSettingsSection(form, formHolder, nullptr);
    auto* websiteRow = new QWidget(links.box);
    auto* websiteStack = new QHBoxLayout(websiteRow);
    websiteStack->setContentsMargins(3, 0, 3, 0);
    websiteStack->setSpacing(12);
    auto host = officialWebsiteURL_.host().value_or(officialWebsiteURL_.absoluteString());
    auto* website = aboutActionRow(websiteRow, "globe", SwiftUI::Color::blue(), 18, aboutText("Official Website"),
                                   QString::fromStdString(host), true);
    websiteStack->addWidget(website, 1);
    copyLink_ = new QPushButton(websiteRow);
    websiteStack->addWidget(copyLink_);
    links.rows->addWidget(websiteRow);
    QObject::connect(website, &QPushButton::clicked, this, [this] { openWebsite(); });
    QObject::connect(copyLink_, &QPushButton::clicked, this, [this] { copyWebsiteLink(); });

    auto* discord = aboutActionRow(links.box, "Discord-Symbol",
                                   aboutDiscordSymbol(discordSymbolPoints, aboutRowColour(SwiftUI::Color::indigo())),
                                   aboutText("Discord"), aboutText("Bug reports, feature requests, and discussions"));
    links.rows->addWidget(discord);
    QObject::connect(discord, &QPushButton::clicked, this, [this] { openDiscord(); });
    auto* email = aboutActionRow(links.box, "envelope.fill", SwiftUI::Color::orange(), 16, aboutText("Email"),
                                 QString::fromStdString(Foundation::localizedString(feedbackEmail_)));
    links.rows->addWidget(email);
    QObject::connect(email, &QPushButton::clicked, this, [this] { openFeedbackEmail(); });

    auto exportSection = addSettingsSection(form, formHolder, nullptr);
    export_ = aboutActionRow(exportSection.box, "square.and.arrow.up.trianglebadge.exclamationmark.fill",
                             SwiftUI::Color::blue(), 18, aboutText("Export Diagnostic Logs…"), {});
    exportSection.rows->addWidget(export_);
    QObject::connect(export_, &QPushButton::clicked, this, [this] {
        std::weak_ptr<bool> alive = alive_;
        actionTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
            if (auto held = alive.lock(); held && *held) {
                co_await exportDiagnosticLogs();
            }
        });
    });

    auto updates = addSettingsSection(form, formHolder, settingsSectionTitle(aboutText("Update")));
    update_ = aboutActionRow(updates.box, "arrow.triangle.2.circlepath", SwiftUI::Color::blue(), 18,
                             aboutText("Check for Updates..."), {});
    updates.rows->addWidget(update_);
    QObject::connect(update_, &QPushButton::clicked, this, [this] { checkForUpdates(); });

    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(formHolder, 100);
    centred->addStretch(1);
    page->addLayout(centred);
    page->addStretch(1);
}

void DeskloomAboutView::update() {
    if (!copyLink_) {
        return;
    }
    copyLink_->setText(aboutText(isWebsiteLinkCopied_ ? "Copied" : "Copy Link"));
    SwiftUI::setSymbol(*copyLink_,
                       SwiftUI::Image::systemName(isWebsiteLinkCopied_ ? "checkmark" : "doc.on.doc"), 13);
    export_->setEnabled(!isExporting_);
    update_->setEnabled(updater().canCheckForUpdates());
}

// MARK: - Actions

void DeskloomAboutView::openWebsite() { NSWorkspace::sharedWorkspace().openURL(officialWebsiteURL_); }

void DeskloomAboutView::openDiscord() { NSWorkspace::sharedWorkspace().openURL(discordURL_); }

void DeskloomAboutView::copyWebsiteLink() {
    auto& pasteboard = NSPasteboard::generalPasteboard();
    pasteboard.clearContents();
    if (pasteboard.setString(officialWebsiteURL_.absoluteString(), NSPasteboardTypeString)) {
        setWebsiteLinkCopied(true);
    }
}

void DeskloomAboutView::setWebsiteLinkCopied(bool copied) {
    if (isWebsiteLinkCopied_ == copied) {
        // The key did not change: the countdown already running still resets it.
        return;
    }
    isWebsiteLinkCopied_ = copied;
    update();
    copiedTask_.cancel();
    copiedTask_ = {};
    if (!copied) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    copiedTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
        try {
            co_await Concurrency::sleep(Concurrency::seconds(2));
        } catch (const Concurrency::CancellationError&) {
            co_return;
        }
        if (auto held = alive.lock(); held && *held && !Concurrency::isCancelled()) {
            setWebsiteLinkCopied(false);
        }
    });
}

void DeskloomAboutView::openFeedbackEmail() {
    if (auto url = feedbackMailURL(feedbackEmail_)) {
        NSWorkspace::sharedWorkspace().openURL(*url);
    }
}

Concurrency::Task<void> DeskloomAboutView::exportDiagnosticLogs() {
    auto panel = NSSavePanel::savePanel();
    panel->setAllowedContentTypes({"zip"});
    panel->setCanCreateDirectories(true);
    panel->setNameFieldStringValue(diagnosticsArchiveName(Foundation::Date::now()));
    std::weak_ptr<bool> alive = alive_;
    auto response = co_await panel->runModal();
    auto held = alive.lock();
    if (!held || !*held || response != NSModalResponseOK || !panel->URL()) {
        co_return;
    }
    isExporting_ = true;
    update();
    auto url = *panel->URL();
    exportTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive, url]() -> Concurrency::Task<void> {
        if (auto held = alive.lock(); held && *held) {
            co_await runDiagnosticsExport(url);
        }
    });
}

Concurrency::Task<void> DeskloomAboutView::runDiagnosticsExport(Foundation::URL url) {
    std::weak_ptr<bool> alive = alive_;
    std::string message;
    try {
        co_await environment_.exportDiagnostics(url);
        message = Foundation::localizedFormat("Logs exported: %@", {url.lastPathComponent()});
    } catch (const Foundation::Error& error) {
        message = Foundation::localizedFormat("Failed to export logs: %@", {error.errorDescription()});
    } catch (const Concurrency::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        message = Foundation::localizedFormat("Failed to export logs: %@", {std::string(error.what())});
    }
    auto held = alive.lock();
    if (!held || !*held) {
        co_return;
    }
    std::shared_ptr<NSScreen> screen;
    auto& application = NSApplication::shared();
    if (auto key = application.keyWindow()) {
        screen = key->screen();
    }
    if (!screen) {
        if (auto main = application.mainWindow()) {
            screen = main->screen();
        }
    }
    if (!screen) {
        screen = NSScreen::mainScreen();
    }
    if (!screen) {
        auto screens = NSScreen::screens();
        if (!screens.empty()) {
            screen = screens.front();
        }
    }
    if (screen) {
        MacToastKit::ToastWindowController().show(message, nullptr, 2.0,
                                                  MacToastKit::ToastWindowController::ToastPosition::topCenter(80),
                                                  screen);
    }
    isExporting_ = false;
    update();
}

void DeskloomAboutView::checkForUpdates() {
    if (auto controller = updater().controller()) {
        controller->checkForUpdatesWithUserInterface();
    }
}

Concurrency::Task<void> DeskloomAboutView::shareWebsiteLink() {
    auto picker = std::make_shared<NSSharingServicePicker>(std::vector<std::string>{officialWebsiteURL_.absoluteString()});
    auto window = nsWindow();
    auto frame = share_->geometry();
    auto rect = share_->isVisible() ? CGRectMake(frame.x(), frame.y(), frame.width(), frame.height()) : CGRectZero;
    co_await picker->show(rect, window);
}

void DeskloomAboutView::viewDidMoveToWindow() {
    applySettingsPalette(*this, SwiftUI::environment(*this).colorScheme);
    update();
}

} // namespace Deskloom
