#include "CoreSupport/Logging/DiagnosticMetadata.hpp"

#include "Platform/Foundation/Formatting/ISO8601DateFormatter.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

namespace CoreSupport::Logger {
namespace {

std::string infoText(const Foundation::Bundle& bundle, std::string_view key, std::string fallback) {
    auto value = bundle.objectForInfoDictionaryKey(key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text != nullptr ? *text : fallback;
}

} // namespace

DiagnosticMetadata DiagnosticMetadata::make(const Foundation::Bundle& bundle, const StoragePolicy& policy,
                                            Foundation::Date exportedAt) {
    return DiagnosticMetadata{
        applicationName(),
        infoText(bundle, "CFBundleShortVersionString", "1.0"),
        infoText(bundle, "CFBundleVersion", "1"),
        Foundation::ProcessInfo::processInfo().hostName(),
        Foundation::ISO8601DateFormatter().string(exportedAt),
        policy.totalBudgetBytes,
        policy.rollFileSizeBytes,
    };
}

void to_json(nlohmann::json& json, const DiagnosticMetadata& metadata) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(metadata.appName, {"appName"});
    container.encodeForAlternativeKeys(metadata.appVersion, {"appVersion"});
    container.encodeForAlternativeKeys(metadata.appBuild, {"appBuild"});
    container.encodeForAlternativeKeys(metadata.machineFingerprint, {"machineFingerprint"});
    container.encodeForAlternativeKeys(metadata.exportedAt, {"exportedAt"});
    container.encodeForAlternativeKeys(metadata.totalBudgetBytes, {"totalBudgetBytes"});
    container.encodeForAlternativeKeys(metadata.rollFileSizeBytes, {"rollFileSizeBytes"});
}

void from_json(const nlohmann::json& json, DiagnosticMetadata& metadata) {
    CodingSupport::KeyedDecodingContainer container(json);
    metadata.appName = container.decodeForAlternativeKeys<std::string>({"appName"});
    metadata.appVersion = container.decodeForAlternativeKeys<std::string>({"appVersion"});
    metadata.appBuild = container.decodeForAlternativeKeys<std::string>({"appBuild"});
    metadata.machineFingerprint = container.decodeForAlternativeKeys<std::string>({"machineFingerprint"});
    metadata.exportedAt = container.decodeForAlternativeKeys<std::string>({"exportedAt"});
    metadata.totalBudgetBytes = container.decodeForAlternativeKeys<std::uint64_t>({"totalBudgetBytes"});
    metadata.rollFileSizeBytes = container.decodeForAlternativeKeys<std::uint64_t>({"rollFileSizeBytes"});
}

} // namespace CoreSupport::Logger
