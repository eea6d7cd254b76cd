#pragma once

#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/TestSupport/LoopbackHTTPSServer.hpp"
#include "Workspace/tests/TemplateArchives.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The updater's world for tests: a running application in a folder of its own, a signing key, and the feed and
// archives on a loopback HTTPS server.
namespace UpdateTesting {

using namespace TemplateArchives;
using Concurrency::Task;
using Deskloom::DeskloomUpdateFeed;
using Deskloom::DeskloomUpdateItem;
using Deskloom::DeskloomUpdateManager;
using Deskloom::DeskloomUpdater;
using Foundation::URL;
using Phase = DeskloomUpdater::Phase;
using Response = LoopbackHTTPSServer::Response;

// An Ed25519 key pair made for the test.
class SigningKey {
public:
    SigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key_);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicKey() const {
        Foundation::Data raw(32);
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_, raw.data(), &length);
        return raw.base64EncodedString();
    }
    std::string sign(const std::string& bytes) const {
        Foundation::Data signature(64);
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(context);
        return signature.base64EncodedString();
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// The application's Info.plist, as a Mac stores it.
inline std::string infoPlist(const std::string& version) {
    return Foundation::PropertyListEncoder::serialize(
               Foundation::PropertyListValue::Dictionary{{"CFBundleIdentifier", "com.quorvane.Deskloom"},
                                                         {"CFBundleExecutable", "deskloom"},
                                                         {"CFBundleShortVersionString", version}},
               Foundation::PropertyListFormat::xml)
        .toString();
}

inline std::string appArchive(const std::string& version, std::vector<Entry> extra = {}) {
    std::vector<Entry> entries{folder("Deskloom.app/"), folder("Deskloom.app/Contents/"),
                               file("Deskloom.app/Contents/Info.plist", infoPlist(version)),
                               file("Deskloom.app/Contents/MacOS/deskloom", "new build " + version)};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return zipped(entries);
}

// A feed offering `items`.
inline std::string feedOffering(const std::vector<DeskloomUpdateItem>& items) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items) {
        list.push_back({{"version", item.version},
                        {"archiveURL", item.archiveURL.absoluteString()},
                        {"length", item.length},
                        {"edSignature", item.edSignature}});
    }
    return nlohmann::json{{"items", list}}.dump();
}

inline std::vector<std::string> namesIn(const URL& folder) {
    std::vector<std::string> names;
    for (const auto& entry : Foundation::FileManager::defaultManager().contentsOfDirectory(folder)) {
        names.push_back(entry.lastPathComponent());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The running application 1.0.0 in a folder of its own, the feed and archives on a loopback server, and the
// temporary folder pointed at a place the test can look into.
struct UpdateWorld {
    LoopbackHTTPSServer server;
    SigningKey key;
    URL applications = makeTestFolder("applications");
    URL application = applications.appendingPathComponent("Deskloom.app", true);
    URL temporary = makeTestFolder("tmp");
    std::optional<std::string> previousTemporary;

    UpdateWorld() {
        Foundation::URLSession::addTrustedCertificate(server.certificatePEM());
        auto& files = Foundation::FileManager::defaultManager();
        files.createDirectory(application.appendingPathComponent("Contents/MacOS", true), true);
        Foundation::Data(infoPlist("1.0.0"))
            .write(application.appendingPathComponent("Contents/Info.plist", false));
        Foundation::Data(std::string("running build"))
            .write(application.appendingPathComponent("Contents/MacOS/deskloom", false));
        if (const char* current = std::getenv("TMPDIR")) {
            previousTemporary = current;
        }
        setenv("TMPDIR", temporary.path().c_str(), 1);
    }
    ~UpdateWorld() {
        if (previousTemporary) {
            setenv("TMPDIR", previousTemporary->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    DeskloomUpdateManager::Configuration configuration(const std::string& shortVersion = "1.0.0") const {
        DeskloomUpdateManager::Configuration configuration;
        configuration.updater.feedURL = server.url("/feed.json");
        configuration.updater.publicKey = key.publicKey();
        configuration.updater.applicationURL = application;
        configuration.updater.runningVersion = shortVersion;
        configuration.shortVersion = shortVersion;
        configuration.previewHost = "notes.example.com";
        return configuration;
    }

    DeskloomUpdateItem publish(const std::string& archive, const std::string& version = "1.2.0") {
        server.route("/update.zip", Response::ok(archive, "application/zip"));
        return DeskloomUpdateItem{version,        std::nullopt,
                                  std::nullopt,   *URL::string(server.url("/update.zip")),
                                  archive.size(), key.sign(archive)};
    }

    std::string runningFile(const std::string& path) const {
        return Foundation::Data::contentsOf(application.appendingPathComponent(path, false)).toString();
    }
};

inline void onTheVirtualClock(const std::function<Task<void>()>& body) {
    Concurrency::TestRuntime::run([&]() -> Task<void> { co_await body(); });
}

// Waits on the virtual clock, a second at a time and `limit` seconds at most, until the updater's state is in one of
// `phases`; answers whether it got there. The clock stands while a request or an unpacking is out.
inline Task<bool> untilPhase(std::shared_ptr<DeskloomUpdater> updater, std::vector<Phase> phases, int limit = 300) {
    auto reached = [&] { return std::find(phases.begin(), phases.end(), updater->state().phase) != phases.end(); };
    for (int waited = 0; waited < limit && !reached(); ++waited) {
        co_await Concurrency::sleep(Concurrency::seconds(1));
    }
    co_return reached();
}

} // namespace UpdateTesting
