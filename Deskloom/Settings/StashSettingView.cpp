#include "Deskloom/Settings/StashSettingView.hpp"

#include "Deskloom/Settings/SettingsForm.hpp"
#include "KeyboardShortcuts/Model/Shortcut+Matching.hpp"
#include "KeyboardShortcuts/Views/ShortcutsRecorder.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Files/SystemFiles.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Deskloom {

using KeyboardShortcuts::Shortcut;
using KeyboardShortcuts::ShortcutsRecorder;

namespace {

QString stashSettingText(const char* key) { return QString::fromStdString(Foundation::localizedString(key)); }

// Stored shortcuts may carry more bits than a key press is matched on; two differing only there are one key.
bool stashSettingSameKey(const std::optional<Shortcut>& stored, const Shortcut& candidate) {
    return stored && KeyboardShortcuts::isSameMatchedKey(*stored, candidate);
}

QPixmap stashSettingIconPixmap(const std::shared_ptr<NSImage>& icon) {
    if (!icon) {
        return {};
    }
    auto image = icon->CGImageForProposedRect(nullptr, nullptr, {});
    if (!image) {
        return {};
    }
    auto pixmap = QPixmap::fromImage(CoreGraphicsBridge::qImage(*image).convertToFormat(QImage::Format_ARGB32));
    return pixmap.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

constexpr int captionPixels = 10;
constexpr int calloutPixels = 12;

} // namespace

// MARK: - The "Add App" menu's label

StashAddAppMenuButton::StashAddAppMenuButton(const QString& title, QWidget* parent) : QToolButton(parent) {
    setText(title);
    QFont caption = font();
    caption.setPixelSize(captionPixels);
    setFont(caption);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::TabFocus);
}

StashAddAppMenuButton::Layout StashAddAppMenuButton::labelLayout() const {
    const QFontMetricsF metrics(font());
    Layout layout;
    const double textWidth = metrics.horizontalAdvance(text());
    const double lineHeight = metrics.ascent() + metrics.descent();
    const double contentWidth = symbolPoints + symbolSpacing + textWidth + indicatorSpacing + indicatorPoints;
    const double contentHeight = std::max(lineHeight, symbolPoints);
    const double left = (width() - contentWidth) / 2;
    const double top = (height() - contentHeight) / 2;
    // The line's box: the text's ascent over its descent; the symbol and the chevron stand on its middle.
    layout.baseline = top + (contentHeight - lineHeight) / 2 + metrics.ascent();
    const double lineMiddle = layout.baseline - metrics.ascent() + lineHeight / 2;
    layout.symbol = QRectF(left, lineMiddle - symbolPoints / 2, symbolPoints, symbolPoints);
    layout.textLeft = layout.symbol.right() + symbolSpacing;
    layout.indicator = QRectF(layout.textLeft + textWidth + indicatorSpacing, lineMiddle - indicatorPoints / 2,
                              indicatorPoints, indicatorPoints);
    return layout;
}

QSize StashAddAppMenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double contentWidth =
        symbolPoints + symbolSpacing + metrics.horizontalAdvance(text()) + indicatorSpacing + indicatorPoints;
    const double contentHeight = std::max(metrics.ascent() + metrics.descent(), symbolPoints);
    return QSize(static_cast<int>(std::ceil(contentWidth)) + 2 * margin,
                 static_cast<int>(std::ceil(contentHeight)) + 2 * margin);
}

void StashAddAppMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto layout = labelLayout();
    const auto environment = SwiftUI::environment(*this);
    const double scale = SwiftUI::symbolScale(painter);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.drawImage(layout.symbol,
                      SwiftUI::symbolImage(SwiftUI::Image::systemName("plus").font(symbolPoints), environment,
                                           symbolPoints, scale));
    painter.setFont(font());
    painter.setPen(palette().color(group, QPalette::ButtonText));
    painter.drawText(QPointF(layout.textLeft, layout.baseline), text());
    painter.drawImage(layout.indicator,
                      SwiftUI::symbolImage(SwiftUI::Image::systemName("chevron.down")
                                               .font(indicatorPoints, SwiftUI::FontWeight::bold),
                                           environment, indicatorPoints, scale));
}

StashSettingView::StashSettingView(DeskloomPreferences& preferences, std::shared_ptr<Workspace::WorkspaceStore> store,
                                   QWidget* parent)
    : NSView(parent), preferences_(preferences), store_(std::move(store)),
      presence_(*this, [this] { refreshRunningCandidates(); }, {}) {
    buildLayout();
    observation_ = preferences_.valuePublisher().sink([this](const DeskloomPreference&) { reload(); });
}

StashSettingView::~StashSettingView() {
    *alive_ = false;
    presence_.leave();
}

// MARK: - Conflicts

std::optional<std::string> StashSettingView::conflictMessage(const Shortcut& candidate, bool ignoringStash,
                                                             bool ignoringResume) const {
    auto stash = preferences_.value().stash;
    if (!ignoringStash && stashSettingSameKey(stash.stashShortcut, candidate)) {
        return Foundation::localizedString("This shortcut is already used by Stash All Desktops.");
    }
    if (!ignoringResume && stashSettingSameKey(stash.resumeShortcut, candidate)) {
        return Foundation::localizedString("This shortcut is already used by Resume Stashed Workspace.");
    }
    auto store = store_ ? store_ : Workspace::WorkspaceStore::shared();
    for (const auto& profile : store->profiles()) {
        if (stashSettingSameKey(profile.shortcut, candidate)) {
            return Foundation::localizedFormat("This shortcut is already used by %@.", {profile.name});
        }
    }
    return std::nullopt;
}

// MARK: - The list of applications kept running

std::vector<Workspace::StashQuitCandidate> StashSettingView::availableCandidates() const {
    auto listed = preferences_.value().stash.defaultExcludedBundleIdentifiers;
    std::unordered_set<std::string> excluded(listed.begin(), listed.end());
    std::vector<Workspace::StashQuitCandidate> available;
    for (const auto& candidate : runningCandidates_) {
        if (!excluded.contains(candidate.bundleIdentifier)) {
            available.push_back(candidate);
        }
    }
    return available;
}

std::vector<std::string> StashSettingView::addAppMenuTitles() const {
    std::vector<std::string> titles;
    for (const auto& candidate : availableCandidates()) {
        titles.push_back(candidate.localizedName);
    }
    if (!titles.empty()) {
        titles.emplace_back();
    }
    titles.push_back(Foundation::localizedString("Choose Application…"));
    return titles;
}

template <class F> void StashSettingView::updateStash(F change) {
    auto value = preferences_.value();
    change(value.stash);
    preferences_.setValue(value);
}

void StashSettingView::addExcludedApp(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty()) {
        return;
    }
    const auto& listed = preferences_.value().stash.defaultExcludedBundleIdentifiers;
    if (std::find(listed.begin(), listed.end(), bundleIdentifier) != listed.end()) {
        return;
    }
    updateStash([&](DeskloomPreference::Stash& stash) {
        stash.defaultExcludedBundleIdentifiers.push_back(bundleIdentifier);
    });
}

void StashSettingView::removeExcludedApp(const std::string& bundleIdentifier) {
    updateStash([&](DeskloomPreference::Stash& stash) {
        std::erase(stash.defaultExcludedBundleIdentifiers, bundleIdentifier);
    });
}

Concurrency::Task<void> StashSettingView::chooseApplications() {
    auto alive = alive_;
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    panel->setAllowsMultipleSelection(true);
    panel->setAllowedContentTypes({applicationBundleType});
    panel->setDirectoryURL(Foundation::systemFileURL("/Applications", true));
    auto response = co_await panel->runModal();
    if (response != NSModalResponseOK || !*alive) {
        co_return;
    }
    for (const auto& url : panel->URLs()) {
        auto bundle = Foundation::Bundle::atURL(url);
        if (!bundle) {
            continue;
        }
        if (auto identifier = bundle->bundleIdentifier()) {
            addExcludedApp(*identifier);
        }
    }
}

std::string StashSettingView::appDisplayName(const std::string& bundleIdentifier) {
    for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
        if (application->bundleIdentifier() == bundleIdentifier) {
            auto name = application->localizedName();
            if (name && !name->empty()) {
                return *name;
            }
            break;
        }
    }
    if (auto url = NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleIdentifier)) {
        return Foundation::FileManager::defaultManager().displayName(url->path());
    }
    return bundleIdentifier;
}

std::shared_ptr<NSImage> StashSettingView::appIcon(const std::string& bundleIdentifier) {
    auto& workspace = NSWorkspace::sharedWorkspace();
    if (auto url = workspace.URLForApplicationWithBundleIdentifier(bundleIdentifier)) {
        return workspace.iconForFile(url->path());
    }
    return NSWorkspaceIconForContentType(workspace, applicationBundleType);
}

void StashSettingView::refreshRunningCandidates() {
    auto store = store_ ? store_ : Workspace::WorkspaceStore::shared();
    runningCandidates_ = store->stasher()->runningQuitCandidates();
}

// MARK: - Layout

void StashSettingView::buildLayout() {
    auto* form = makeSettingsForm(this);

    auto shortcuts = addSettingsSection(form, this, settingsSectionTitle(stashSettingText("Shortcuts")));
    auto binding = [this](std::optional<Shortcut> DeskloomPreference::Stash::*field) {
        return SwiftUI::Binding<std::optional<Shortcut>>(
            [this, field] { return preferences_.value().stash.*field; },
            [this, field](std::optional<Shortcut> shortcut) {
                updateStash([&](DeskloomPreference::Stash& stash) { stash.*field = shortcut; });
            });
    };
    stashRecorder_ = new ShortcutsRecorder(
        binding(&DeskloomPreference::Stash::stashShortcut), std::nullopt, true, true, true,
        [this](const Shortcut& candidate) { return conflictMessage(candidate, true, false); }, {});
    resumeRecorder_ = new ShortcutsRecorder(
        binding(&DeskloomPreference::Stash::resumeShortcut), std::nullopt, true, true, true,
        [this](const Shortcut& candidate) { return conflictMessage(candidate, false, true); }, {});
    shortcuts.rows->addWidget(settingsRow(stashSettingText("Stash All Desktops"), stashRecorder_));
    shortcuts.rows->addWidget(settingsRow(stashSettingText("Resume Stashed Workspace"), resumeRecorder_));

    auto restore = addSettingsSection(form, this, settingsSectionTitle(stashSettingText("Restore")));
    clearAfterRestore_ = new QCheckBox(stashSettingText("Clear stash after successful restore"), restore.box);
    mergeOfflineDisplays_ = new QCheckBox(
        stashSettingText("Automatically restore desktops from disconnected displays to the main display"), restore.box);
    restore.rows->addWidget(clearAfterRestore_);
    restore.rows->addWidget(mergeOfflineDisplays_);
    QObject::connect(clearAfterRestore_, &QCheckBox::toggled, this, [this](bool on) {
        updateStash([on](DeskloomPreference::Stash& stash) { stash.clearAfterRestore = on; });
    });
    QObject::connect(mergeOfflineDisplays_, &QCheckBox::toggled, this, [this](bool on) {
        updateStash([on](DeskloomPreference::Stash& stash) { stash.mergeOfflineDisplaysToMain = on; });
    });

    auto* header = new QWidget;
    auto* headerStack = new QHBoxLayout(header);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->addWidget(settingsSectionTitle(stashSettingText("Apps kept running by default when stashing")));
    headerStack->addStretch(1);
    addApp_ = new StashAddAppMenuButton(stashSettingText("Add App"), header);
    auto* menu = new QMenu(addApp_);
    addApp_->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, this, [this] { fillAddAppMenu(); });
    headerStack->addWidget(addApp_);
    auto apps = addSettingsSection(form, this, header);
    emptyList_ = new QLabel(stashSettingText("No apps added"), apps.box);
    QFont callout = emptyList_->font();
    callout.setPixelSize(calloutPixels);
    emptyList_->setFont(callout);
    emptyList_->setForegroundRole(QPalette::PlaceholderText);
    apps.rows->addWidget(emptyList_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    apps.rows->addLayout(rows_);
    form->addStretch(1);
    reload();
}

void StashSettingView::fillAddAppMenu() {
    auto* menu = addApp_->menu();
    menu->clear();
    auto available = availableCandidates();
    for (const auto& candidate : available) {
        menu->addAction(QString::fromStdString(candidate.localizedName), this,
                        [this, identifier = candidate.bundleIdentifier] { addExcludedApp(identifier); });
    }
    if (!available.empty()) {
        menu->addSeparator();
    }
    menu->addAction(stashSettingText("Choose Application…"), this, [this] {
        std::weak_ptr<bool> alive = alive_;
        Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
            if (auto held = alive.lock(); held && *held) {
                co_await chooseApplications();
            }
        });
    });
}

void StashSettingView::reload() {
    auto stash = preferences_.value().stash;
    QSignalBlocker clearBlocker(clearAfterRestore_);
    QSignalBlocker mergeBlocker(mergeOfflineDisplays_);
    clearAfterRestore_->setChecked(stash.clearAfterRestore);
    mergeOfflineDisplays_->setChecked(stash.mergeOfflineDisplaysToMain);
    stashRecorder_->reload();
    resumeRecorder_->reload();
    if (stash.defaultExcludedBundleIdentifiers != shownIdentifiers_ || appRows().size() != shownIdentifiers_.size()) {
        shownIdentifiers_ = stash.defaultExcludedBundleIdentifiers;
        rebuildRows();
    }
}

void StashSettingView::rebuildRows() {
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->deleteLater();
            widget->hide();
            widget->setObjectName(QString());
        }
        delete item;
    }
    emptyList_->setVisible(shownIdentifiers_.empty());
    for (const auto& identifier : shownIdentifiers_) {
        auto* row = new QWidget(emptyList_->parentWidget());
        row->setObjectName(QString::fromStdString(identifier));
        auto* stack = new QHBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setFixedSize(20, 20);
        icon->setScaledContents(true);
        icon->setPixmap(stashSettingIconPixmap(appIcon(identifier)));
        stack->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        auto* name = new QLabel(QString::fromStdString(appDisplayName(identifier)), row);
        name->setObjectName("name");
        auto* detail = new QLabel(QString::fromStdString(identifier), row);
        detail->setObjectName("bundleIdentifier");
        auto font = detail->font();
        font.setPointSizeF(10);
        detail->setFont(font);
        detail->setForegroundRole(QPalette::PlaceholderText);
        names->addWidget(name);
        names->addWidget(detail);
        stack->addLayout(names);
        stack->addStretch(1);
        auto* remove = new QToolButton(row);
        remove->setObjectName("remove");
        remove->setAutoRaise(true);
        SwiftUI::setSymbol(
            *remove,
            SwiftUI::Image::systemName("minus.circle.fill").foregroundStyle({SwiftUI::Color::secondary()}),
            13);
        QObject::connect(remove, &QToolButton::clicked, this, [this, identifier] { removeExcludedApp(identifier); });
        stack->addWidget(remove);
        rows_->addWidget(row);
    }
}

std::vector<QWidget*> StashSettingView::appRows() const {
    std::vector<QWidget*> rows;
    for (int index = 0; index < rows_->count(); ++index) {
        if (auto* widget = rows_->itemAt(index)->widget()) {
            rows.push_back(widget);
        }
    }
    return rows;
}

// MARK: - Screen presence

void StashSettingView::viewDidMoveToWindow() {
    auto scheme = SwiftUI::environment(*this).colorScheme;
    applySettingsPalette(*this, scheme);
    rebuildRows();
    presence_.reevaluate();
}

} // namespace Deskloom
