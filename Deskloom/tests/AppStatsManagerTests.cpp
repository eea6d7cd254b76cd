#include "Deskloom/Analytics/AppStatsManager.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/TestSupport/LoopbackHTTPSServer.hpp"

#include <gtest/gtest.h>

namespace AppStatsManagerTests {

using Concurrency::Task;
using Deskloom::AppStatsManager;
using Deskloom::DeskloomPreference;
using Response = LoopbackHTTPSServer::Response;

const std::string eventsPath = "/account/v1/analytics/events";

// Both destinations on one loopback server, and a manager whose machine facts the test sets.
struct HeartbeatWorld {
    LoopbackHTTPSServer server;
    std::shared_ptr<Foundation::UserDefaults> defaults =
        Foundation::UserDefaults::suite("AppStatsManagerTests-" + Foundation::UUID().uuidString());
    DeskloomPreference preference;
    std::optional<std::string> fingerprint = std::string("f1ngerprint");
    std::optional<std::string> model = std::string("Macmini9,1");
    std::optional<std::string> version = std::string("2.4.0");
    std::string locale = "de_DE";
    std::shared_ptr<AppStatsManager> manager;

    HeartbeatWorld() {
        Foundation::URLSession::addTrustedCertificate(server.certificatePEM());
        server.route("/capture", Response::ok("{}", "application/json"));
        server.route(eventsPath, Response::withStatus(500));
        AppStatsManager::Environment environment;
        environment.userDefaults = defaults;
        environment.preference = [this] { return preference; };
        environment.machineFingerprint = [this] { return fingerprint; };
        environment.deviceModel = [this] { return model; };
        environment.bundleShortVersion = [this] { return version; };
        environment.platformVersion = [] { return std::string("Version 15.0 (Build 24A335)"); };
        environment.timeZoneIdentifier = [] { return std::string("Europe/Berlin"); };
        environment.localeIdentifier = [this] { return locale; };
        manager = AppStatsManager::make(std::move(environment));
    }

    void allowEverything() {
        defaults->set(Foundation::PropertyListValue(true), AppStatsManager::consentKey);
        defaults->set(Foundation::PropertyListValue("key_" + std::string(44, 'k')),
                      AppStatsManager::projectKeyKey);
        defaults->set(Foundation::PropertyListValue(server.host()), AppStatsManager::analyticsHostKey);
        defaults->set(Foundation::PropertyListValue(server.url("/account")),
                      AppStatsManager::accountBaseURLKey);
    }

    std::vector<nlohmann::json> bodies(const std::string& path) const {
        std::vector<nlohmann::json> found;
        for (const auto& request : server.requests()) {
            if (request.target == path) {
                found.push_back(nlohmann::json::parse(request.body));
            }
        }
        return found;
    }
};

void onTheVirtualClock(const std::function<Task<void>()>& body) {
    Concurrency::TestRuntime::run([&]() -> Task<void> { co_await body(); });
}

TEST(AppStatsManager, BeatsFiveSecondsAfterTheLastStartThenHourly) {
    HeartbeatWorld world;
    world.allowEverything();
    onTheVirtualClock([&]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        auto at = [&](double seconds) {
            return Concurrency::sleepUntil(start + Concurrency::seconds(seconds));
        };
        world.manager->startHeartbeat();
        co_await at(3);
        // A second start replaces the first timer and counts its 5 s from now.
        world.manager->startHeartbeat();
        co_await at(7.9);
        EXPECT_EQ(world.server.requestCount(eventsPath), 0u);
        co_await at(8.1);
        EXPECT_EQ(world.server.requestCount(eventsPath), 1u);
        EXPECT_EQ(world.server.requestCount("/capture"), 1u);
        co_await at(3607.9);
        EXPECT_EQ(world.server.requestCount(eventsPath), 1u);
        co_await at(3608.1);
        EXPECT_EQ(world.server.requestCount(eventsPath), 2u);
        EXPECT_EQ(world.server.requestCount("/capture"), 2u);
        co_await at(7208.1);
        EXPECT_EQ(world.server.requestCount(eventsPath), 3u);
    });
}

TEST(AppStatsManager, NothingLeavesWithoutConsentOrSettings) {
    struct Case {
        std::string label;
        std::function<void(HeartbeatWorld&)> setUp;
        std::size_t captures;
        std::size_t events;
    };
    const std::vector<Case> cases = {
        {"the defaults", [](HeartbeatWorld&) {}, 0, 0},
        {"settings without consent",
         [](HeartbeatWorld& world) {
             world.allowEverything();
             world.defaults->set(Foundation::PropertyListValue(false), AppStatsManager::consentKey);
         },
         0, 0},
        {"consent without settings",
         [](HeartbeatWorld& world) {
             world.defaults->set(Foundation::PropertyListValue(true), AppStatsManager::consentKey);
         },
         0, 0},
        {"no project key",
         [](HeartbeatWorld& world) {
             world.allowEverything();
             world.defaults->removeObject(AppStatsManager::projectKeyKey);
         },
         0, 1},
        {"account service over plain HTTP",
         [](HeartbeatWorld& world) {
             world.allowEverything();
             world.defaults->set(Foundation::PropertyListValue("http://" + world.server.host() + "/account"),
                                 AppStatsManager::accountBaseURLKey);
         },
         1, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        HeartbeatWorld world;
        entry.setUp(world);
        onTheVirtualClock([&]() -> Task<void> {
            world.manager->startHeartbeat();
            co_await Concurrency::sleep(Concurrency::seconds(5.5));
        });
        EXPECT_EQ(world.server.requestCount("/capture"), entry.captures);
        EXPECT_EQ(world.server.requestCount(eventsPath), entry.events);
        EXPECT_EQ(world.server.requests().size(), entry.captures + entry.events);
        EXPECT_EQ(world.manager->analyticsClient().isConfigured(), entry.captures > 0);
    }
}

TEST(AppStatsManager, BothBodiesCarryTheFlagsAndTheMachineFacts) {
    struct Case {
        std::string label;
        std::function<void(HeartbeatWorld&)> setUp;
        nlohmann::json business;
        nlohmann::json accountFacts; // the members that depend on the machine
        std::string fingerprint;
    };
    const std::vector<Case> cases = {
        {"visible stage, every fact known",
         [](HeartbeatWorld& world) {
             world.preference.workspaceStage.edge = Workspace::WorkspaceStageConfiguration::Edge::top;
         },
         {{"space_continuity_enabled", true},
          {"stage_visible", true},
          {"menu_bar_visible", true},
          {"stash_clear_after_restore", true},
          {"stash_merge_offline_displays", true},
          {"stage_edge", "top"}},
         {{"app_version", "2.4.0"}, {"device_model", "Macmini9,1"}, {"locale", "de_DE"}, {"country", "DE"}},
         "f1ngerprint"},
        {"hidden stage, long locale, no version, no fingerprint",
         [](HeartbeatWorld& world) {
             world.preference.workspaceStage.isHidden = true;
             world.preference.showStatusBarMenu = false;
             world.preference.stash.mergeOfflineDisplaysToMain = false;
             world.preference.isSpaceContinuityEnabled = false;
             world.locale = "en_US@calendar=gregorian;currency=EUR";
             world.version.reset();
             world.fingerprint.reset();
             world.model.reset();
         },
         {{"space_continuity_enabled", false},
          {"stage_visible", false},
          {"menu_bar_visible", false},
          {"stash_clear_after_restore", true},
          {"stash_merge_offline_displays", false}},
         {{"app_version", "1.0"}, {"country", "US"}},
         "null"},
        {"three-character region, empty fingerprint",
         [](HeartbeatWorld& world) {
             world.locale = "es_419";
             world.fingerprint = std::string();
         },
         {{"space_continuity_enabled", true},
          {"stage_visible", true},
          {"menu_bar_visible", true},
          {"stash_clear_after_restore", true},
          {"stash_merge_offline_displays", true},
          {"stage_edge", "left"}},
         {{"app_version", "2.4.0"}, {"device_model", "Macmini9,1"}, {"locale", "es_419"}},
         "null"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        HeartbeatWorld world;
        world.allowEverything();
        entry.setUp(world);
        onTheVirtualClock([&]() -> Task<void> { co_await world.manager->sendHeartbeat(); });

        auto captures = world.bodies("/capture");
        ASSERT_EQ(captures.size(), 1u);
        auto properties = entry.business;
        properties["machineFingerprint"] = entry.fingerprint;
        EXPECT_EQ(captures[0], (nlohmann::json{{"api_key", "key_" + std::string(44, 'k')},
                                               {"event", "app_heartbeat"},
                                               {"properties", properties}}));

        auto events = world.bodies(eventsPath);
        ASSERT_EQ(events.size(), 1u);
        auto document = events[0];
        EXPECT_EQ(Foundation::UUID::fromString(document.value("event_id", "")).has_value(), true);
        EXPECT_EQ(document["event_id"],
                  Foundation::UUID::fromString(document.value("event_id", ""))->uuidString());
        EXPECT_TRUE(document.value("occurred_at", "").ends_with("Z")) << document.dump();
        EXPECT_EQ(document.value("occurred_at", "").size(), std::string("2001-01-01T00:00:00Z").size());
        document.erase("event_id");
        document.erase("occurred_at");
        nlohmann::json expected{{"event_name", "Analytics"},
                                {"event_version", 1},
                                {"machine_fingerprint", entry.fingerprint},
                                {"app_id", "deskloom"},
                                {"platform", "macOS"},
                                {"platform_version", "Version 15.0 (Build 24A335)"},
                                {"timezone", "Europe/Berlin"},
                                {"environment", "production"},
                                {"business_data", entry.business}};
        expected.update(entry.accountFacts);
        EXPECT_EQ(document, expected);
        const auto request = world.server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
    }
}

} // namespace AppStatsManagerTests
