#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace Deskloom {

// Our product-analytics client: each recorded event is one HTTPS POST of {"api_key", "event", "properties"}
// to "https://<host>/capture"; failures are dropped. The project key travels only in that body and is never
// logged.
class ProductAnalyticsClient {
public:
    void configure(std::string projectKey, std::string host);
    void start() { started_ = true; }

    bool isConfigured() const { return configured_; }
    bool isStarted() const { return started_; }
    const std::string& host() const { return host_; }
    // Whether it was configured with exactly these settings.
    bool isConfiguredWith(const std::string& projectKey, const std::string& host) const {
        return configured_ && projectKey_ == projectKey && host_ == host;
    }

    // Sends the event when configured and started; returns once it was delivered or dropped.
    Concurrency::Task<void> record(std::string event, nlohmann::json properties);

private:
    std::string projectKey_;
    std::string host_;
    bool configured_ = false;
    bool started_ = false;
};

} // namespace Deskloom
