/*
 * Builds application records from a running process, a bundle on disk or a bare name, and converts
 * them to and from JSON. The first two go through make, which loads the icon as a side effect;
 * withLocalizedName and from_json fill the fields directly and leave the icon to the first iconSet
 * call. A process without an identifier gets one derived from its location or pid, so that code
 * such as the classifier can tell applications apart by that field.
 */
#include "WindowTools/Applications/ApplicationInfo.hpp"

#include "Platform/CommonCrypto/CommonDigest.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "WindowTools/Support/Hasher.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"


#include <array>
#include <cstdio>

namespace WindowTools {

namespace {

std::string md5Hex(const std::string& text) {
    std::array<unsigned char, CC_MD5_DIGEST_LENGTH> digest{};
    CC_MD5(text.data(), static_cast<CC_LONG>(text.size()), digest.data());
    std::string hex;
    hex.reserve(2 * digest.size());
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Room for two digits and the terminating null. The zero padding turns a byte such as 0x0a
        // into "0a", so the 16 bytes of the digest give 32 characters; without it the length would
        // vary and different digests could produce the same text.
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02hhx", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace

ApplicationInfo ApplicationInfo::fromRunningApplication(const NSRunningApplication& application) {
    // A process without a name gets an empty one; the record is still made.
    return make(application.processIdentifier(), stableBundleIdentifier(application),
                application.localizedName().value_or(""), application.bundleURL(), application.executableURL());
}

std::optional<ApplicationInfo> ApplicationInfo::fromBundleURL(const Foundation::URL& bundleURL) {
    auto bundle = Foundation::Bundle::atURL(bundleURL);
    if (!bundle) {
        return std::nullopt;
    }
    auto identifier = bundle->bundleIdentifier();
    if (!identifier) {
        return std::nullopt;
    }
    return make(-1, *identifier, Foundation::FileManager::defaultManager().displayName(bundleURL.path()), bundleURL,
                bundle->executableURL());
}

ApplicationInfo ApplicationInfo::make(std::int32_t pid, std::string bundleIdentifier, std::string localizedName,
                                      std::optional<Foundation::URL> bundleURL,
                                      std::optional<Foundation::URL> executableURL) {
    ApplicationInfo info{pid, std::move(bundleIdentifier), std::move(localizedName), std::move(bundleURL),
                         std::move(executableURL)};
    // Called for its effect on the icon cache, with the result dropped. Without any URL it
    // prepares the generic set instead.
    info.iconSet();
    return info;
}

std::shared_ptr<const AppIconSet> ApplicationInfo::iconSet() const {
    if (bundleURL) {
        return AppIconSet::forPath(bundleURL->path());
    }
    if (executableURL) {
        return AppIconSet::forPath(executableURL->path());
    }
    return AppIconSet::generic();
}

// The empty identifier makes classify skip such a record, and with no URLs iconSet returns the
// generic set.
ApplicationInfo ApplicationInfo::withLocalizedName(std::string localizedName) {
    return ApplicationInfo{-1, "", std::move(localizedName), std::nullopt, std::nullopt};
}

void to_json(nlohmann::json& json, const ApplicationInfo& info) {
    CodingSupport::KeyedEncodingContainer container(json);
    container.encodeForAlternativeKeys(info.pid, {"pid"});
    container.encodeForAlternativeKeys(info.bundleIdentifier, {"bundleIdentifier"});
    container.encodeForAlternativeKeys(info.localizedName, {"localizedName"});
    container.encodeForAlternativeKeys(info.bundleURL, {"bundleURL"});
    container.encodeForAlternativeKeys(info.executableURL, {"executableURL"});
}

void from_json(const nlohmann::json& json, ApplicationInfo& info) {
    CodingSupport::KeyedDecodingContainer container(json);
    info.pid = container.decodeForAlternativeKeys<std::int32_t>({"pid"});
    info.bundleIdentifier = container.decodeForAlternativeKeys<std::string>({"bundleIdentifier"});
    info.localizedName = container.decodeForAlternativeKeys<std::string>({"localizedName"});
    // Asking for an optional is what lets a record without this location be read.
    info.bundleURL = container.decodeForAlternativeKeys<std::optional<Foundation::URL>>({"bundleURL"});
    info.executableURL = container.decodeForAlternativeKeys<std::optional<Foundation::URL>>({"executableURL"});
}

std::string stableBundleIdentifier(const NSRunningApplication& application) {
    if (auto identifier = application.bundleIdentifier()) {
        return *identifier;
    }
    // A URL gives the same identifier at each launch from the same place. The last resort does
    // not: a source such as "pid-412" changes with the process.
    std::string source;
    if (auto executable = application.executableURL()) {
        source = executable->absoluteString();
    } else if (auto bundle = application.bundleURL()) {
        source = bundle->absoluteString();
    } else {
        source = "pid-" + std::to_string(application.processIdentifier());
    }
    return "com.fixed-bundleIdentifier." + md5Hex(source);
}

} // namespace WindowTools

std::size_t std::hash<WindowTools::ApplicationInfo>::operator()(const WindowTools::ApplicationInfo& info) const noexcept {
    WindowTools::Hasher hasher;
    hasher.combine(info.pid);
    hasher.combine(info.bundleIdentifier);
    hasher.combine(info.localizedName);
    // Presence is hashed before the value. A record with just a bundle URL and one with just an
    // executable URL at the same location therefore feed different sequences, instead of the same
    // single URL.
    for (const auto* url : {&info.bundleURL, &info.executableURL}) {
        hasher.combine(url->has_value());
        if (*url) {
            hasher.combine(**url);
        }
    }
    return hasher.finalize();
}
