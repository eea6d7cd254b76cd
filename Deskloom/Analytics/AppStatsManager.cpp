/*
 * Sends a periodic usage beat for the app, if the user has consented. A timer task on the main
 * actor wakes at fixed deadlines and spawns one sendHeartbeat per beat; that call reads the
 * settings afresh, gathers preferences and machine facts through the injected Environment, and
 * serves up to two destinations in turn. The analytics client needs a project key and a host, the
 * account service an HTTPS base address, and either can be absent without affecting the other. The
 * timer holds the manager only weakly, so the manager must be owned by a shared_ptr before
 * startHeartbeat is called.
 */
#include "Deskloom/Analytics/AppStatsManager.hpp"

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/ISO8601DateFormatter.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/TimeZone.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Utils/Hardware/HardwareInfo.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>

namespace Deskloom {

namespace {

// One beat's snapshot of the stored settings. A change to consent or to a destination is picked up
// by the next beat, without a restart.
struct HeartbeatSettings {
    bool consent = false;
    std::string projectKey;
    std::string analyticsHost;
    std::string accountBaseURL;
};

// Missing strings become empty, which sendHeartbeat and accountEventsURL take as "destination not
// set up".
HeartbeatSettings readHeartbeatSettings(const Foundation::UserDefaults& defaults) {
    return {defaults.boolForKey(AppStatsManager::consentKey),
            defaults.stringForKey(AppStatsManager::projectKeyKey).value_or(""),
            defaults.stringForKey(AppStatsManager::analyticsHostKey).value_or(""),
            defaults.stringForKey(AppStatsManager::accountBaseURLKey).value_or("")};
}

// The account service's events address: HTTPS only, since the beat carries the machine's fingerprint.
std::optional<Foundation::URL> accountEventsURL(const std::string& baseURL) {
    auto base = Foundation::URL::string(baseURL);
    // The host is checked as well, because text can parse as a URL and still name no server.
    if (!base || base->scheme() != "https" || base->host().value_or("").empty()) {
        return std::nullopt;
    }
    // The base address may have a path of its own: "/api" becomes "/api/v1/analytics/events".
    return base->appendingPathComponent("v1")
        .appendingPathComponent("analytics")
        .appendingPathComponent("events");
}

} // namespace

// The sources are functions rather than stored values, so a time zone, locale or preference
// changed while the app runs shows up in the next beat. Another Environment can be passed to make
// instead.
AppStatsManager::Environment AppStatsManager::Environment::standard() {
    Environment environment;
    // An aliasing pointer with an empty owner: it points at the process-wide defaults but never
    // deletes them.
    environment.userDefaults = std::shared_ptr<Foundation::UserDefaults>(
        std::shared_ptr<void>(), &Foundation::UserDefaults::standard());
    environment.preference = [] { return DeskloomPreferences::shared().value(); };
    environment.machineFingerprint = [] { return Utils::HardwareInfo::machineFingerprint(); };
    environment.deviceModel = [] { return Utils::HardwareInfo::deviceModel(); };
    environment.bundleShortVersion = []() -> std::optional<std::string> {
        auto value = Foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
        // A missing entry and one that is not a string both give no version; accountDocument then
        // reports "1.0".
        if (const auto* text = value ? value->getIf<std::string>() : nullptr) {
            return *text;
        }
        return std::nullopt;
    };
    environment.platformVersion = [] {
        return Foundation::ProcessInfo::processInfo().operatingSystemVersionString();
    };
    environment.timeZoneIdentifier = [] { return Foundation::TimeZone::current().identifier(); };
    environment.localeIdentifier = [] { return Foundation::Locale::current().identifier(); };
    return environment;
}

AppStatsManager& AppStatsManager::shared() {
    // Allocated once and never freed, so the shared manager stays valid during static destruction.
    // It is kept in a shared_ptr because startHeartbeat relies on weak_from_this.
    static auto* manager = new std::shared_ptr<AppStatsManager>(make(Environment::standard()));
    return **manager;
}

std::shared_ptr<AppStatsManager> AppStatsManager::make(Environment environment) {
    return std::shared_ptr<AppStatsManager>(new AppStatsManager(std::move(environment)));
}

// Reachable while the timer runs, because the loop holds no strong reference.
AppStatsManager::~AppStatsManager() {
    heartbeatTimer_.cancel();
}

void AppStatsManager::startHeartbeat() {
    // A repeated call replaces the running timer, so there are never two loops, and the first-beat
    // delay starts over.
    heartbeatTimer_.cancel();
    std::weak_ptr<AppStatsManager> weakManager = weak_from_this();
    heartbeatTimer_ =
        Concurrency::spawn(Concurrency::MainActor::shared(), [weakManager]() -> Concurrency::Task<void> {
            auto deadline = Concurrency::ContinuousClock::now() + Concurrency::seconds(firstBeatDelay);
            for (;;) {
                // Only the weak pointer is held across this sleep, so a waiting timer does not
                // keep the manager alive.
                co_await Concurrency::sleepUntil(deadline);
                if (weakManager.expired()) {
                    co_return;
                }
                // Each beat is a task of its own: a slow send never delays the next one.
                Concurrency::spawn(Concurrency::MainActor::shared(),
                                   [weakManager]() -> Concurrency::Task<void> {
                                       // The strong reference lasts until the send completes, so
                                       // the manager cannot be destroyed in the middle of a
                                       // request.
                                       if (auto manager = weakManager.lock()) {
                                           co_await manager->sendHeartbeat();
                                       }
                                   });
                // Counted from the previous deadline, not from the current time, so a late wakeup
                // does not shift the later beats.
                deadline += Concurrency::seconds(beatInterval);
            }
        });
}

nlohmann::json AppStatsManager::businessData(const DeskloomPreference& preference) {
    const bool stageVisible = !preference.workspaceStage.isHidden;
    nlohmann::json business{
        {"space_continuity_enabled", preference.isSpaceContinuityEnabled},
        {"stage_visible", stageVisible},
        {"menu_bar_visible", preference.showStatusBarMenu},
        {"stash_clear_after_restore", preference.stash.clearAfterRestore},
        {"stash_merge_offline_displays", preference.stash.mergeOfflineDisplaysToMain},
    };
    // A hidden stage has no edge worth reporting, so the key is left out rather than sent as null.
    if (stageVisible) {
        business["stage_edge"] = stageEdgeName(preference.workspaceStage.edge);
    }
    return business;
}

// Finds the region part of a locale identifier: two letters or three digits. "en_US" gives "US",
// "es_419" gives "419", and "en" gives an empty string. Letter case is kept as it came.
std::string AppStatsManager::regionOfLocaleIdentifier(const std::string& identifier) {
    // Drops keywords such as "@calendar=buddhist", whose text could otherwise be taken for a
    // region.
    auto cut = identifier.substr(0, identifier.find('@'));
    std::string region;
    // Starting at the first separator skips the language, which also has two letters in "en_US".
    std::size_t start = cut.find_first_of("_-");
    while (start != std::string::npos) {
        auto end = cut.find_first_of("_-", start + 1);
        // In "zh-Hans_CN" the separators are at 2 and 7, so the first part is 4 characters from
        // index 3, "Hans", which is no region. The next part has no separator after it and runs to
        // the end, "CN".
        auto part = cut.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        // The casts matter because isalpha and isdigit are undefined for negative char values,
        // which bytes outside ASCII can have.
        bool letters = part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
                       std::isalpha(static_cast<unsigned char>(part[1]));
        bool digits = part.size() == 3 && std::isdigit(static_cast<unsigned char>(part[0])) &&
                      std::isdigit(static_cast<unsigned char>(part[1])) &&
                      std::isdigit(static_cast<unsigned char>(part[2]));
        if (letters || digits) {
            // The scan goes on after a match, so the last part that fits wins.
            region = part;
        }
        start = end;
    }
    return region;
}

// Builds the account service's event. Facts that are unknown or do not fit are omitted instead of
// being sent empty.
nlohmann::json AppStatsManager::accountDocument(const nlohmann::json& business,
                                                const std::string& fingerprint, const std::string& eventID,
                                                const std::string& now) const {
    nlohmann::json document{
        {"event_id", eventID},
        {"event_name", "Analytics"},
        {"event_version", 1},
        {"machine_fingerprint", fingerprint},
        {"app_id", "deskloom"},
        {"app_version", environment_.bundleShortVersion().value_or("1.0")},
        {"platform", "macOS"},
        {"platform_version", environment_.platformVersion()},
        {"timezone", environment_.timeZoneIdentifier()},
        {"environment", "production"},
        {"occurred_at", now},
        {"business_data", business},
    };
    if (auto model = environment_.deviceModel()) {
        document["device_model"] = *model;
    }
    const auto locale = environment_.localeIdentifier();
    // An overlong identifier is left out whole, not shortened; the country below is still taken
    // from it.
    if (!locale.empty() && locale.size() <= 32) {
        document["locale"] = locale;
    }
    const auto region = regionOfLocaleIdentifier(locale);
    // Only two-letter regions count as a country, so "419" and an empty result are left out.
    if (region.size() == 2) {
        document["country"] = region;
    }
    return document;
}

Concurrency::Task<void> AppStatsManager::sendHeartbeat() {
    const auto settings = readHeartbeatSettings(*environment_.userDefaults);
    // Checked before the preferences or the fingerprint are read, so without consent nothing is
    // gathered, let alone sent.
    if (!settings.consent) {
        co_return;
    }
    const auto business = businessData(environment_.preference());
    auto fingerprint = environment_.machineFingerprint().value_or("");
    if (fingerprint.empty()) {
        // Both destinations receive the text "null", not a JSON null, when there is no
        // fingerprint.
        fingerprint = "null";
    }

    if (!settings.projectKey.empty() && !settings.analyticsHost.empty()) {
        // Configures the client again only when the key or host differs from what it already uses,
        // so an unchanged setup carries over from beat to beat.
        if (!client_.isConfiguredWith(settings.projectKey, settings.analyticsHost)) {
            client_.configure(settings.projectKey, settings.analyticsHost);
        }
        client_.start();
        // A copy, because the account document below needs the business data without the added
        // fingerprint key.
        auto properties = business;
        properties["machineFingerprint"] = fingerprint;
        co_await client_.record("app_heartbeat", std::move(properties));
    }

    auto url = accountEventsURL(settings.accountBaseURL);
    if (!url) {
        co_return;
    }
    // A new UUID per beat gives each event its own id.
    auto document = accountDocument(business, fingerprint, Foundation::UUID().uuidString(),
                                    Foundation::ISO8601DateFormatter().string(Foundation::Date::now()));
    Foundation::Data body;
    try {
        // dump throws when a string is not valid UTF-8, which text gathered from the system or
        // preferences could contain. The beat is then given up for the account service only, as
        // the client has already been served.
        body = Foundation::Data(document.dump());
    } catch (const std::exception&) {
        std::fputs("Analytics JSON encoding failed\n", stderr);
        co_return;
    }
    Foundation::URLRequest request(*url, Foundation::URLRequest::CachePolicy::useProtocolCachePolicy, 30);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = std::move(body);
    // The response is discarded unread, so an HTTP error status is treated just like a success.
    try {
        (void)co_await Foundation::URLSession::shared().data(std::move(request));
    } catch (const Concurrency::CancellationError&) {
        // Passed on so that a cancelled task ends as cancelled instead of looking like a completed
        // beat.
        throw;
    } catch (const std::exception&) {
        // Dropped: nothing is retried before the next beat.
    }
}

} // namespace Deskloom
