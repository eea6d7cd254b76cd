#include "Deskloom/Settings/DeskloomAboutView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "CoreSupport/Logging/ExportError.hpp"
#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "MacToastKit/Views/ToastWindowController.hpp"
#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/AppKit/NSSavePanel.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Simulator/OpenedURLs.hpp"

#include <QLabel>
#include <QPushButton>
#include <QPushButton>

#include <ctime>
#include <fstream>
#include <regex>

namespace DeskloomAboutViewTests {

using Concurrency::Task;
using SettingsTesting::SettingsViewTest;
using Toasts = MacToastKit::ToastWindowController;

Foundation::Bundle infoBundle(const nlohmann::json& info) {
    auto folder = SettingsTesting::settingsTestFolder("about-bundle-") / "Sample.app";
    std::filesystem::create_directories(folder / "Contents/Resources");
    std::ofstream(folder / "Contents/Info.json") << info.dump();
    return *Foundation::Bundle::atURL(Foundation::URL::fileURLWithPath(folder.string(), true));
}

// The texts of the toast shown on the main screen, or nothing.
std::optional<std::string> toastText() {
    for (const auto& [display, panel] : Toasts::panelsByDisplay()) {
        if (auto* content = NSWindowContentView(*panel)) {
            for (auto* label : content->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    return label->text().toStdString();
                }
            }
        }
    }
    return std::nullopt;
}

class DeskloomAboutView : public SettingsViewTest {
protected:
    DeskloomAboutView() : updater(Deskloom::DeskloomUpdateManager::make({})) {}
    ~DeskloomAboutView() override {
        machine->pasteboard().setRefusesWrites(false);
        Toasts::panelsByDisplay().clear();
    }

    // An export that takes a second on the virtual clock and then does what `failure` says.
    Deskloom::DeskloomAboutView::Environment environment() {
        Deskloom::DeskloomAboutView::Environment environment;
        environment.updater = updater.get();
        environment.exportDiagnostics = [this](Foundation::URL url) -> Task<void> {
            exported.push_back(url.path());
            co_await Concurrency::sleep(Concurrency::seconds(1));
            if (failure) {
                throw *failure;
            }
        };
        return environment;
    }

    std::shared_ptr<Deskloom::DeskloomUpdateManager> updater;
    std::vector<std::string> exported;
    std::optional<CoreSupport::Logger::ExportError> failure;
};

TEST_F(DeskloomAboutView, TheArchiveNameStaysGregorianWithWesternDigits) {
    auto& defaults = Foundation::UserDefaults::standard();
    auto previous = defaults.objectForKey("AppleLocale");
    defaults.set("th_TH@calendar=buddhist;numbers=arab", "AppleLocale");
    const double unixSeconds = 1'790'000'000; // in 2026
    auto name = Deskloom::DeskloomAboutView::diagnosticsArchiveName(
        Foundation::Date::fromTimeIntervalSinceReferenceDate(unixSeconds - 978'307'200));
    if (previous) {
        defaults.set(*previous, "AppleLocale");
    } else {
        defaults.removeObject("AppleLocale");
    }
    std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&time, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y%m%d-%H%M%S", &local);
    EXPECT_EQ(name, "Deskloom-logs-" + std::string(expected) + ".zip");
    EXPECT_TRUE(std::regex_match(name, std::regex("Deskloom-logs-2026\\d{4}-\\d{6}\\.zip")));
}

TEST_F(DeskloomAboutView, HeaderTextsAndTheirFallbacks) {
    auto bare = infoBundle({{"CFBundleIdentifier", "com.example.Bare"}, {"CFBundleName", 7}});
    EXPECT_EQ(Deskloom::DeskloomAboutView::bundleName(bare), "");
    EXPECT_EQ(Deskloom::DeskloomAboutView::shortVersion(bare), "1.0");
    EXPECT_EQ(Deskloom::DeskloomAboutView::copyrightText(bare), Deskloom::DeskloomAboutView::copyrightFallback);
    auto full = infoBundle({{"CFBundleName", "Sample"},
                            {"CFBundleShortVersionString", "2.3"},
                            {"NSHumanReadableCopyright", "© Sample Makers"}});
    EXPECT_EQ(Deskloom::DeskloomAboutView::bundleName(full), "Sample");
    EXPECT_EQ(Deskloom::DeskloomAboutView::shortVersion(full), "2.3");
    EXPECT_EQ(Deskloom::DeskloomAboutView::copyrightText(full), "© Sample Makers");

    Deskloom::DeskloomAboutView view(environment());
    EXPECT_EQ(view.nameLabel()->text().toStdString(), "Deskloom");
    EXPECT_EQ(view.versionLabel()->text().toStdString(), "Version " + Deskloom::DeskloomAboutView::shortVersion());
    EXPECT_EQ(view.copyrightLabel()->text().toStdString(), Deskloom::DeskloomAboutView::copyrightText());
}

TEST_F(DeskloomAboutView, CopiedShowsForTwoSecondsAndARefusedCopyShowsNothing) {
    run([&]() -> Task<void> {
        auto* view = new Deskloom::DeskloomAboutView(environment());
        show(view, CGSizeMake(640, 720));
        co_await settle();
        EXPECT_EQ(view->copyLinkButton()->text().toStdString(), "Copy Link");
        view->copyLinkButton()->click();
        EXPECT_EQ(NSPasteboard::generalPasteboard().stringForType(NSPasteboardTypeString),
                  view->officialWebsiteURL().absoluteString());
        EXPECT_EQ(view->copyLinkButton()->text().toStdString(), "Copied");
        co_await Concurrency::sleep(Concurrency::seconds(1.5));
        // A second copy does not start the countdown again.
        view->copyLinkButton()->click();
        co_await Concurrency::sleep(Concurrency::seconds(0.4));
        EXPECT_TRUE(view->isWebsiteLinkCopied());
        co_await Concurrency::sleep(Concurrency::seconds(0.2));
        EXPECT_FALSE(view->isWebsiteLinkCopied());
        EXPECT_EQ(view->copyLinkButton()->text().toStdString(), "Copy Link");

        machine->pasteboard().setRefusesWrites(true);
        view->copyLinkButton()->click();
        EXPECT_FALSE(view->isWebsiteLinkCopied());
        EXPECT_EQ(view->copyLinkButton()->text().toStdString(), "Copy Link");
        EXPECT_TRUE(NSPasteboard::generalPasteboard().types().empty()) << "the pasteboard stays cleared";
    });
}

TEST_F(DeskloomAboutView, ExportIsDisabledUntilItsToastAndAFailureReenablesTheRow) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation presenter;
        auto* view = new Deskloom::DeskloomAboutView(environment());
        show(view, CGSizeMake(640, 720));
        co_await settle();
        auto folder = SettingsTesting::settingsTestFolder("about-export-");
        auto destination = Foundation::URL::fileURLWithPath((folder / "logs.zip").string());

        // Cancelled: nothing happens.
        presenter->answerNextSavePanel(NSModalResponseCancel);
        view->exportButton()->click();
        co_await settle();
        CO_ASSERT_EQ(presenter->savePanels().size(), 1u);
        const auto& panel = *presenter->savePanels().front().panel;
        EXPECT_EQ(panel.allowedContentTypes(), std::vector<std::string>{"zip"});
        EXPECT_TRUE(panel.canCreateDirectories());
        EXPECT_TRUE(std::regex_match(panel.nameFieldStringValue(), std::regex("Deskloom-logs-\\d{8}-\\d{6}\\.zip")));
        EXPECT_TRUE(exported.empty());
        EXPECT_TRUE(view->exportButton()->isEnabled());

        presenter->answerNextSavePanel(NSModalResponseOK, {destination});
        view->exportButton()->click();
        co_await settle();
        EXPECT_EQ(exported, std::vector<std::string>{destination.path()});
        EXPECT_FALSE(view->exportButton()->isEnabled());
        EXPECT_FALSE(toastText());
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(toastText(), "Logs exported: logs.zip");
        EXPECT_TRUE(view->exportButton()->isEnabled());

        failure = CoreSupport::Logger::ExportError::invalidDestination();
        presenter->answerNextSavePanel(NSModalResponseOK, {destination});
        view->exportButton()->click();
        co_await Concurrency::sleep(Concurrency::seconds(1.5));
        co_await settle();
        EXPECT_EQ(toastText(), "Failed to export logs: " + failure->errorDescription());
        EXPECT_TRUE(view->exportButton()->isEnabled());
        co_await Concurrency::sleep(Concurrency::seconds(5));
        co_await settle();
    });
}

TEST_F(DeskloomAboutView, MailAndLinksOpenThroughTheWorkspace) {
    EXPECT_EQ(Deskloom::DeskloomAboutView::feedbackMailURL("feedback@deskloom.app")->absoluteString(),
              "mailto:feedback@deskloom.app?subject=Deskloom%20Feedback");
    // Nothing in the address can add a recipient or a query of its own.
    // The URL keeps "=" and "&" of the address as they are (harmless before the query); the "?" that would start
    // one stays encoded, so an address cannot add headers or recipients.
    EXPECT_EQ(Deskloom::DeskloomAboutView::feedbackMailURL("a b?cc=x@y&z")->absoluteString(),
              "mailto:a%20b%3Fcc=x@y&z?subject=Deskloom%20Feedback");
    EXPECT_FALSE(Deskloom::DeskloomAboutView::feedbackMailURL(""));

    Deskloom::DeskloomAboutView view(environment());
    auto& opened = Simulator::OpenedURLs::of(*machine);
    opened.clear();
    view.openFeedbackEmail();
    view.openWebsite();
    view.openDiscord();
    std::vector<std::string> addresses;
    for (const auto& request : opened.requests()) {
        addresses.push_back(request.address);
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"mailto:feedback@deskloom.app?subject=Deskloom%20Feedback",
                                                   Deskloom::DeskloomAboutView::officialWebsiteAddress,
                                                   Deskloom::DeskloomAboutView::discordAddress}));
    EXPECT_FALSE(view.updateButton()->isEnabled()) << "no check before the updater allows one";
}

TEST_F(DeskloomAboutView, SharingOffersTheWebsiteLink) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation presenter;
        presenter->answerNextSharingPicker(std::nullopt);
        auto* view = new Deskloom::DeskloomAboutView(environment());
        show(view, CGSizeMake(640, 720));
        co_await settle();
        EXPECT_EQ(view->shareButton()->text().toStdString(), "Share Deskloom…");
        view->shareButton()->click();
        co_await settle();
        CO_ASSERT_EQ(presenter->sharingPickers().size(), 1u);
        EXPECT_EQ(presenter->sharingPickers().front(), std::vector<std::string>{view->officialWebsiteURL().absoluteString()});
    });
}

// Pixels of a widget's area whose colour leans to blue or to orange.
int leaningPixels(const ViewTestSupport::WindowPicture& picture, const QWidget& widget, QRectF area, bool orange) {
    int count = 0;
    for (double y = area.top(); y < area.bottom(); y += 0.5) {
        for (double x = area.left(); x < area.right(); x += 0.5) {
            const QColor pixel = picture.at(widget, QPointF(x, y));
            const bool blue = pixel.blue() > pixel.red() + 60 && pixel.blue() > pixel.green() + 20;
            const bool warm = pixel.red() > pixel.blue() + 60 && pixel.green() > pixel.blue() + 20;
            count += (orange ? warm : blue) ? 1 : 0;
        }
    }
    return count;
}

// The page drawn in both appearances: the name, version and copyright lines, and the rows' symbols in their colours
// in the leading 30 points (the website's globe, the export and update symbols blue, the community chat's mark
// indigo, the e-mail envelope orange), while the chevrons stay grey.
TEST_F(DeskloomAboutView, PNGsLightAndDark) {
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            auto* view = new Deskloom::DeskloomAboutView(environment());
            show(view, CGSizeMake(640, 720), dark);
            co_await settle();
            const auto picture = picturePNG(dark ? "about-settings-dark.png" : "about-settings-light.png");
            const QColor page = picture.at(*view, QPointF(4, 4));
            for (const QLabel* text : {view->nameLabel(), view->versionLabel(), view->copyrightLabel()}) {
                EXPECT_GT(picture.unlike(*text, page, 60), 10) << text->text().toStdString();
            }
            struct Row {
                const char* symbol;
                bool orange;
            };
            for (const Row& row : {Row{"globe", false}, Row{"Discord-Symbol", false}, Row{"envelope.fill", true},
                                   Row{"square.and.arrow.up.trianglebadge.exclamationmark.fill", false},
                                   Row{"arrow.triangle.2.circlepath", false}}) {
                SCOPED_TRACE(row.symbol);
                const auto* button = view->findChild<QPushButton*>(QString::fromLatin1(row.symbol));
                CO_ASSERT_TRUE(button != nullptr);
                const QRectF symbol(0, 0, 36, button->height());
                EXPECT_GT(picture.unlike(*button, symbol, picture.at(*button, QPointF(2, 2)), 40), 20) << "the symbol";
                // A disabled row (no update check possible here) dims its symbol.
                if (button->isEnabled()) {
                    EXPECT_GT(leaningPixels(picture, *button, symbol, row.orange), 8) << "the symbol in its colour";
                }
                EXPECT_EQ(leaningPixels(picture, *button, QRectF(button->width() - 24, 0, 24, button->height()), false), 0)
                    << "the chevron is not coloured";
            }
            window->close();
            co_await settle();
        }
    });
}

} // namespace DeskloomAboutViewTests
