#include "Deskloom/Analytics/ProductAnalyticsClient.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"

namespace Deskloom {

void ProductAnalyticsClient::configure(std::string projectKey, std::string host) {
    projectKey_ = std::move(projectKey);
    host_ = std::move(host);
    configured_ = true;
}

Concurrency::Task<void> ProductAnalyticsClient::record(std::string event, nlohmann::json properties) {
    if (!configured_ || !started_) {
        co_return;
    }
    auto url = Foundation::URL::string("https://" + host_ + "/capture");
    // A host setting that does not make an address (a scheme or a path written into it) sends nothing.
    if (!url || url->host().value_or("").empty() || url->path() != "/capture") {
        co_return;
    }
    nlohmann::json body{
        {"api_key", projectKey_}, {"event", std::move(event)}, {"properties", std::move(properties)}};
    Foundation::URLRequest request(*url, Foundation::URLRequest::CachePolicy::useProtocolCachePolicy, 30);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    try {
        request.httpBody = Foundation::Data(body.dump());
        (void)co_await Foundation::URLSession::shared().data(std::move(request));
    } catch (const Concurrency::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // Dropped: the next beat reports again.
    }
}

} // namespace Deskloom
