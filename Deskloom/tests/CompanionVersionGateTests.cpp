#include "Deskloom/DeskloomBootstrap.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>

namespace CompanionVersionGateTests {

using Concurrency::Task;
using Deskloom::DeskloomBootstrap;
using Foundation::URL;

const std::string release = "com.quorvane.Vantrel";
const std::string development = "com.quorvane.VantrelDev";
const std::string downloadAddress = "https://downloads.example.com/latest";

// A Mac without the companion, a scripted alert presenter, and a bootstrap whose download host is known.
class CompanionVersionGate : public ::testing::Test {
protected:
    CompanionVersionGate()
        : machine((Concurrency::MainActor::shared().drain(), Simulator::Machine::make())),
          installation(machine) {
        // One display for the alert's window.
        Simulator::World::load(
            *machine, nlohmann::json::parse(R"({"displays": [{"id": 1, "frame": [[0, 0], [1440, 900]]}]})"));
    }
    ~CompanionVersionGate() override { Concurrency::MainActor::shared().drain(); }

    // The companion installed under `identifier`; a null version leaves the key out.
    URL install(const std::string& identifier, const std::optional<std::string>& version,
                const std::string& folder = "Applications") {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = identifier;
        spec.name = "Vantrel";
        spec.folder = folder;
        auto url = machine->installApplication(spec);
        setVersion(url, version);
        return url;
    }
    static void setVersion(const URL& bundle, const std::optional<std::string>& version) {
        auto file = bundle.appendingPathComponent("Contents/Info.json", false);
        auto info = Foundation::JSONDecoder::parse(Foundation::Data::contentsOf(file).view());
        info.erase("CFBundleShortVersionString");
        if (version) {
            info["CFBundleShortVersionString"] = *version;
        }
        Foundation::Data(info.dump()).write(file);
    }

    // Runs the gate, then the step that follows it at start-up; true when that step ran.
    bool runGate() {
        bool wentOn = false;
        Concurrency::TestRuntime::run([&]() -> Task<void> {
            co_await bootstrap.checkCompanionAppVersion();
            wentOn = true;
        });
        return wentOn;
    }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
    NSScriptedPresenter::Installation presenter;
    DeskloomBootstrap bootstrap{std::string("downloads.example.com")};
};

TEST_F(CompanionVersionGate, OnlyAnInstalledCompanionOlderThanTheMinimumAsks) {
    struct Case {
        std::optional<std::string> version;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"1.6.9", true},       {"1.7.0", false}, {"2.0", false}, {"1.7.0-rc1", false},
        {std::nullopt, false}, {"", false},      {"1.6", true},  {"0.9-beta", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.version.value_or("(missing)"));
        auto url = install(release, entry.version);
        presenter->answerNextAlertWithButton("Later");
        auto before = presenter->alerts().size();
        EXPECT_TRUE(runGate());
        EXPECT_EQ(presenter->alerts().size() - before, entry.asks ? 1u : 0u);
        Foundation::FileManager::defaultManager().removeItem(url);
    }
    EXPECT_TRUE(machine->openedURLs().empty());
}

TEST_F(CompanionVersionGate, NoCompanionNoAlert) {
    EXPECT_TRUE(runGate());
    EXPECT_TRUE(presenter->alerts().empty());
}

TEST_F(CompanionVersionGate, TheAlertAndItsThreeAnswers) {
    install(release, "1.6.9");
    struct Case {
        std::string label;
        std::function<void(NSScriptedPresenter&)> answer;
        bool downloads;
    };
    const std::vector<Case> cases = {
        {"Later", [](NSScriptedPresenter& scripted) { scripted.answerNextAlertWithButton("Later"); }, false},
        {"Escape", [](NSScriptedPresenter& scripted) { scripted.answerNextAlert(NSAlertSecondButtonReturn); },
         false},
        {"Download Vantrel",
         [](NSScriptedPresenter& scripted) { scripted.answerNextAlertWithButton("Download Vantrel"); }, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        entry.answer(*presenter);
        EXPECT_TRUE(runGate());
        const auto& alert = *presenter->alerts().back().alert;
        EXPECT_EQ(alert.messageText(), "Deskloom");
        EXPECT_EQ(alert.informativeText(),
                  "Deskloom requires Vantrel 1.7.0 or later. Please update to the latest version.");
        EXPECT_EQ(alert.alertStyle(), NSAlertStyle::warning);
        ASSERT_EQ(alert.buttons().size(), 2u);
        EXPECT_EQ(alert.buttons()[0]->title(), "Download Vantrel");
        EXPECT_EQ(alert.buttons()[1]->title(), "Later");
        EXPECT_EQ(alert.buttons()[1]->keyEquivalent(), "\x1b");
        EXPECT_EQ(machine->openedURLs(),
                  entry.downloads ? std::vector<std::string>{downloadAddress} : std::vector<std::string>{});
    }
}

TEST_F(CompanionVersionGate, TheDevelopmentBuildAndARunningCopyDecide) {
    // The development build wins over the release build.
    install(release, "2.0");
    auto developmentURL = install(development, "1.6.0");
    presenter->answerNextAlertWithButton("Later");
    runGate();
    EXPECT_EQ(presenter->alerts().size(), 1u);
    Foundation::FileManager::defaultManager().removeItem(developmentURL);

    // A running copy elsewhere is consulted before the installed one.
    auto copy = install(release, "1.5.0", "Downloads");
    install(release, "2.0");
    Simulator::ProcessSpec process;
    process.name = "Vantrel";
    process.bundleIdentifier = release;
    process.bundlePath = copy.path();
    process.isApplication = true;
    process.activationPolicy = Simulator::ActivationPolicy::regular;
    machine->startProcess(process);
    EXPECT_EQ(DeskloomBootstrap::applicationURL(release)->path(), copy.path());
    presenter->answerNextAlertWithButton("Later");
    runGate();
    EXPECT_EQ(presenter->alerts().size(), 2u);
}

} // namespace CompanionVersionGateTests
