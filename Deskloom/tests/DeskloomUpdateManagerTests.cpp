#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/TestSupport/LoopbackHTTPSServer.hpp"
#include "Workspace/tests/TemplateArchives.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace DeskloomUpdateManagerTests {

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

std::string infoJSON(const std::string& version) {
    return nlohmann::json{{"CFBundleIdentifier", "com.quorvane.Deskloom"},
                          {"CFBundleShortVersionString", version}}
        .dump();
}

std::string appArchive(const std::string& version, std::vector<Entry> extra = {}) {
    std::vector<Entry> entries{folder("Deskloom.app/"), folder("Deskloom.app/Contents/"),
                               file("Deskloom.app/Contents/Info.json", infoJSON(version)),
                               file("Deskloom.app/Contents/MacOS/deskloom", "new build " + version)};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return zipped(entries);
}

std::vector<std::string> namesIn(const URL& folder) {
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
        Foundation::Data(infoJSON("1.0.0"))
            .write(application.appendingPathComponent("Contents/Info.json", false));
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

void onTheVirtualClock(const std::function<Task<void>()>& body) {
    Concurrency::TestRuntime::run([&]() -> Task<void> { co_await body(); });
}

TEST(DeskloomUpdateManager, BetaBuildsByTheWordsOfTheirVersion) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"3.1.0", false},
        {"3.1.0-beta.1", true},
        {"1.4.0-beta.2", true},
        {"2.0 Beta", true},
        {"1.4.0b2", false},
        {"1.4.0-betas", false},
        {"", false},
        {"BETA", true},
        {"beta-1.0", true},
        {"1.0-alphabeta", false},
    };
    for (const auto& [version, beta] : cases) {
        EXPECT_EQ(DeskloomUpdateManager::isBetaVersion(version), beta) << version;
        DeskloomUpdateManager::Configuration configuration;
        configuration.shortVersion = version;
        EXPECT_EQ(DeskloomUpdateManager::make(configuration)->allowedChannels(),
                  beta ? std::set<std::string>{"beta"} : std::set<std::string>{})
            << version;
    }
}

TEST(DeskloomUpdateManager, ReleaseNotesGoThroughThePreviewInTheCurrentTheme) {
    auto notes = *URL::string("https://example.com/notes/1.2.html?lang=en&v=2");
    DeskloomUpdateFeed feed;
    feed.items = {{"1.2.0", std::nullopt, notes, *URL::string("https://example.com/a.zip"), 10, "s"},
                  {"1.1.0", std::nullopt, std::nullopt, *URL::string("https://example.com/b.zip"), 10, "s"}};
    DeskloomUpdateManager::Configuration configuration;
    configuration.previewHost = "preview.example.com";
    auto manager = DeskloomUpdateManager::make(configuration);

    for (const auto& [appearance, theme] :
         {std::pair{NSAppearanceNameDarkAqua, "dark"}, {NSAppearanceNameAqua, "light"}}) {
        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(appearance));
        auto rewritten = feed;
        manager->feedDidLoad(rewritten);
        ASSERT_TRUE(rewritten.items[0].releaseNotesURL);
        EXPECT_EQ(
            rewritten.items[0].releaseNotesURL->absoluteString(),
            std::string(
                "https://preview.example.com/preview?url=https://example.com/notes/1.2.html?lang%3Den%26v%3D2"
                "&theme=") +
                theme + "&fontSize=14&lineHeight=1.5&hideHeader=true&noFrame=true");
        EXPECT_EQ(rewritten.items[1], feed.items[1]);
    }
    NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));

    // Without a preview host (or one that makes no address) the feed's own links stay.
    for (const std::string host : {"", "bad host/x"}) {
        configuration.previewHost = host;
        auto untouched = feed;
        DeskloomUpdateManager::make(configuration)->feedDidLoad(untouched);
        EXPECT_EQ(untouched.items, feed.items) << host;
    }
}

TEST(DeskloomUpdateManager, CanCheckFollowsTheUpdaterAndNotifiesOnlyOnChange) {
    UpdateWorld world;
    world.server.route("/feed.json", Response::ok(R"({"items":[]})", "application/json"));
    auto manager = DeskloomUpdateManager::make(world.configuration());
    std::vector<bool> heard;
    auto subscription =
        manager->canCheckForUpdatesPublisher().sink([&](bool value) { heard.push_back(value); });
    EXPECT_EQ(heard, std::vector<bool>{false});
    manager->controller()->startUpdater();
    manager->controller()->startUpdater();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    onTheVirtualClock([&]() -> Task<void> { (void)co_await manager->controller()->checkForUpdates(); });
    // False while the check ran, true again after it.
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(manager->controller()->state().phase, Phase::upToDate);

    // Without a feed address nothing goes out and no check can start.
    auto configuration = world.configuration();
    configuration.updater.feedURL.clear();
    auto unconfigured = DeskloomUpdateManager::make(configuration);
    unconfigured->controller()->startUpdater();
    EXPECT_FALSE(unconfigured->canCheckForUpdates());
    onTheVirtualClock([&]() -> Task<void> { (void)co_await unconfigured->controller()->checkForUpdates(); });
    EXPECT_EQ(world.server.requestCount("/feed.json"), 1u);
}

TEST(DeskloomUpdateManager, BetaItemsReachBetaBuildsOnly) {
    UpdateWorld world;
    world.server.route("/feed.json",
                       Response::ok(nlohmann::json{{"items",
                                                    {{{"version", "1.1.0"},
                                                      {"archiveURL", "https://x/a.zip"},
                                                      {"length", 10},
                                                      {"edSignature", "s"}},
                                                     {{"version", "1.3.0"},
                                                      {"channel", "beta"},
                                                      {"archiveURL", "https://x/b.zip"},
                                                      {"length", 10},
                                                      {"edSignature", "s"}},
                                                     {{"version", "0.9.0"},
                                                      {"archiveURL", "https://x/c.zip"},
                                                      {"length", 10},
                                                      {"edSignature", "s"}},
                                                     {{"version", "2.0.0"}, {"archiveURL", 5}}}}}
                                        .dump(),
                                    "application/json"));
    for (const auto& [version, expected] :
         {std::pair<std::string, std::string>{"1.0.0", "1.1.0"}, {"1.0.0-beta.1", "1.3.0"}}) {
        auto manager = DeskloomUpdateManager::make(world.configuration(version));
        manager->controller()->startUpdater();
        std::optional<DeskloomUpdateItem> found;
        onTheVirtualClock([&]() -> Task<void> { found = co_await manager->controller()->checkForUpdates(); });
        ASSERT_TRUE(found) << version;
        EXPECT_EQ(found->version, expected);
        EXPECT_EQ(manager->controller()->state().phase, Phase::updateFound);
    }
}

TEST(DeskloomUpdateManager, ASignedNewerUpdateReplacesTheApplicationWhole) {
    UpdateWorld world;
    auto item = world.publish(appArchive("1.2.0"));
    auto manager = DeskloomUpdateManager::make(world.configuration());
    onTheVirtualClock([&]() -> Task<void> { co_await manager->controller()->installUpdate(item); });
    EXPECT_EQ(manager->controller()->state().phase, Phase::installed)
        << manager->controller()->state().message;
    EXPECT_EQ(world.runningFile("Contents/MacOS/deskloom"), "new build 1.2.0");
    EXPECT_EQ(namesIn(world.applications), std::vector<std::string>{"Deskloom.app"});
    EXPECT_TRUE(namesIn(world.temporary).empty()) << ::testing::PrintToString(namesIn(world.temporary));
}

TEST(DeskloomUpdateManager, EveryRefusalLeavesTheApplicationAsItWasAndNothingBehind) {
    struct Case {
        std::string label;
        std::function<DeskloomUpdateItem(UpdateWorld&, DeskloomUpdateManager::Configuration&)> prepare;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"bad signature",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             item.edSignature = world.key.sign("other bytes");
             return item;
         },
         "signature"},
        {"missing signature",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             item.edSignature.clear();
             return item;
         },
         "signature"},
        {"no key",
         [](UpdateWorld& world, auto& configuration) {
             configuration.updater.publicKey.clear();
             return world.publish(appArchive("1.2.0"));
         },
         "no signing key"},
        {"longer than announced",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             world.server.route("/update.zip", Response::streaming(item.length * 4));
             return item;
         },
         "longer than announced"},
        {"plain HTTP",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             item.archiveURL = *URL::string("http://" + world.server.host() + "/update.zip");
             return item;
         },
         "HTTPS"},
        {"redirect to plain HTTP",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             world.server.route("/moved.zip",
                                Response::redirect(302, "http://" + world.server.host() + "/update.zip"));
             item.archiveURL = *URL::string(world.server.url("/moved.zip"));
             return item;
         },
         "HTTPS"},
        {"link entry",
         [](UpdateWorld& world, auto&) {
             return world.publish(
                 appArchive("1.2.0", {symlinkEntry("Deskloom.app/Contents/Resources", "/etc")}));
         },
         "archive was refused"},
        {"older version inside",
         [](UpdateWorld& world, auto&) { return world.publish(appArchive("0.9.0"), "1.2.0"); },
         "another version"},
        {"not newer than running",
         [](UpdateWorld& world, auto&) { return world.publish(appArchive("1.0.0"), "1.0.0"); }, "not newer"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        UpdateWorld world;
        auto configuration = world.configuration();
        auto item = entry.prepare(world, configuration);
        auto manager = DeskloomUpdateManager::make(configuration);
        onTheVirtualClock([&]() -> Task<void> { co_await manager->controller()->installUpdate(item); });
        auto state = manager->controller()->state();
        EXPECT_EQ(state.phase, Phase::failed);
        EXPECT_NE(state.message.find(entry.reason), std::string::npos) << state.message;
        EXPECT_EQ(world.runningFile("Contents/MacOS/deskloom"), "running build");
        EXPECT_EQ(world.runningFile("Contents/Info.json"), infoJSON("1.0.0"));
        EXPECT_EQ(namesIn(world.applications), std::vector<std::string>{"Deskloom.app"});
        EXPECT_TRUE(namesIn(world.temporary).empty()) << ::testing::PrintToString(namesIn(world.temporary));
    }
}

} // namespace DeskloomUpdateManagerTests
