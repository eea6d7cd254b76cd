#pragma once

#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace Deskloom {

class DeskloomUpdateManager;

// The About page: the application's name, version and copyright; the website (open, copy its link), the community
// chat and the feedback address; the diagnostic-log export; the update check; and sharing the website. Main
// thread only.
class DeskloomAboutView final : public NSView {
public:
    static constexpr const char* officialWebsiteAddress = "https://deskloom.app";
    static constexpr const char* discordAddress = "https://discord.gg/deskloom";
    static constexpr const char* feedbackEmailAddress = "feedback@deskloom.app";
    static constexpr const char* copyrightFallback = "Copyright © 2026 Quorvane. All rights reserved.";

    // What the page reaches beyond itself; tests give their own.
    struct Environment {
        // The update manager (null: the shared one).
        DeskloomUpdateManager* updater = nullptr;
        // The export of the log folder to a zip archive (empty: the logger's).
        std::function<Concurrency::Task<void>(Foundation::URL)> exportDiagnostics;
    };

    explicit DeskloomAboutView(QWidget* parent = nullptr);
    explicit DeskloomAboutView(Environment environment, QWidget* parent = nullptr);
    ~DeskloomAboutView() override;

    // The header's texts from the bundle's information: name (else empty), short version (else "1.0"), copyright
    // (else a fixed text).
    static std::string bundleName(const Foundation::Bundle& bundle = Foundation::Bundle::main());
    static std::string shortVersion(const Foundation::Bundle& bundle = Foundation::Bundle::main());
    static std::string copyrightText(const Foundation::Bundle& bundle = Foundation::Bundle::main());
    // "<bundle name>-logs-yyyyMMdd-HHmmss.zip" in local time, Gregorian with Western digits whatever the locale.
    static std::string diagnosticsArchiveName(Foundation::Date date,
                                              const Foundation::Bundle& bundle = Foundation::Bundle::main());
    // "mailto:<address>?subject=Deskloom%20Feedback"; nothing when no URL can be formed.
    static std::optional<Foundation::URL> feedbackMailURL(const std::string& address);

    const Foundation::URL& officialWebsiteURL() const { return officialWebsiteURL_; }
    const Foundation::URL& discordURL() const { return discordURL_; }
    const std::string& feedbackEmail() const { return feedbackEmail_; }
    bool isExporting() const { return isExporting_; }
    bool isWebsiteLinkCopied() const { return isWebsiteLinkCopied_; }

    void openWebsite();
    void openDiscord();
    void copyWebsiteLink();
    void openFeedbackEmail();
    // The save panel, then the export in a task of its own; nothing happens when the panel is cancelled.
    Concurrency::Task<void> exportDiagnosticLogs();
    Concurrency::Task<void> runDiagnosticsExport(Foundation::URL url);
    void checkForUpdates();
    // The share picker for the website link.
    Concurrency::Task<void> shareWebsiteLink();

    // MARK: Widgets (for tests)
    // The application's icon on its shadow-casting layer.
    NSView* iconView() const { return iconView_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* copyrightLabel() const { return copyright_; }
    QPushButton* copyLinkButton() const { return copyLink_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* updateButton() const { return update_; }
    // The window toolbar's share item: the page does not lay it out itself.
    QPushButton* shareButton() const { return share_; }

    void viewDidMoveToWindow() override;

private:
    void buildLayout();
    void update();
    void setWebsiteLinkCopied(bool copied);
    DeskloomUpdateManager& updater() const;

    Environment environment_;
    Foundation::URL officialWebsiteURL_;
    Foundation::URL discordURL_;
    std::string feedbackEmail_ = feedbackEmailAddress;
    bool isExporting_ = false;
    bool isWebsiteLinkCopied_ = false;
    NSView* iconView_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* copyright_ = nullptr;
    QPushButton* copyLink_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* share_ = nullptr;
    Combine::AnyCancellable updaterObservation_;
    Concurrency::TaskHandle<void> copiedTask_;
    Concurrency::TaskHandle<void> exportTask_;
    Concurrency::TaskHandle<void> actionTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Deskloom
