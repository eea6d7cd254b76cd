#pragma once

#include "Deskloom/Analytics/ProductAnalyticsClient.hpp"
#include "Deskloom/Preferences/DeskloomPreference.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Deskloom {

// Reports that the application runs and how it is set up: a heartbeat 5 s after `startHeartbeat()`, then
// every hour, to the product-analytics service and to the account service's "v1/analytics/events".
//
// Nothing is sent without the user's consent, and each destination needs its settings; all of them live in
// user defaults, empty (consent off) by default, and are read anew at every beat.
class AppStatsManager : public std::enable_shared_from_this<AppStatsManager> {
public:
    // User-defaults keys of the settings. The consent is the user's switch, kept apart from the preferences.
    static constexpr const char* consentKey = "AnalyticsConsent";
    static constexpr const char* projectKeyKey = "AnalyticsProjectKey";
    static constexpr const char* analyticsHostKey = "AnalyticsHost";
    static constexpr const char* accountBaseURLKey = "AccountServiceBaseURL";

    static constexpr double firstBeatDelay = 5.0;
    static constexpr double beatInterval = 3600.0;

    // What a beat reads of the machine and the process; tests give their own.
    struct Environment {
        std::shared_ptr<Foundation::UserDefaults> userDefaults;
        std::function<DeskloomPreference()> preference;
        std::function<std::optional<std::string>()> machineFingerprint;
        std::function<std::optional<std::string>()> deviceModel;
        std::function<std::optional<std::string>()> bundleShortVersion;
        std::function<std::string()> platformVersion;
        std::function<std::string()> timeZoneIdentifier;
        std::function<std::string()> localeIdentifier;

        // The standard defaults, the shared preferences, the hardware and the process.
        static Environment standard();
    };

    static AppStatsManager& shared();
    static std::shared_ptr<AppStatsManager> make(Environment environment);

    // Starts the heartbeat, or starts it again: there is never more than one, and its first beat is 5 s after
    // the last call.
    void startHeartbeat();
    // One beat to every destination that consent and settings allow; never fails.
    Concurrency::Task<void> sendHeartbeat();

    const ProductAnalyticsClient& analyticsClient() const { return client_; }

    // The preference flags a beat reports.
    static nlohmann::json businessData(const DeskloomPreference& preference);
    // The account service's document; `now` in ISO 8601 UTC.
    nlohmann::json accountDocument(const nlohmann::json& business, const std::string& fingerprint,
                                   const std::string& eventID, const std::string& now) const;
    // The region part of a locale identifier ("en_US" → "US", "es_419" → "419", "zh-Hans-CN" → "CN").
    static std::string regionOfLocaleIdentifier(const std::string& identifier);

    ~AppStatsManager();

private:
    explicit AppStatsManager(Environment environment) : environment_(std::move(environment)) {}

    Environment environment_;
    ProductAnalyticsClient client_;
    Concurrency::TaskHandle<void> heartbeatTimer_;
};

} // namespace Deskloom
