/*
 * Checks the update path from the feed to the replaced application: who is offered beta items, how
 * links to release notes are rewritten, when checks run and what an install accepts. Tests that
 * need a feed or an archive set up an UpdateWorld, script its server's routes, make a manager and
 * drive its updater on the virtual clock. Checks become possible and scheduled once the updater is
 * started, while an install works without that. The updater's phase tells how a step ended, and
 * the install tests also look at the files left on disk.
 */
#include "Deskloom/tests/UpdateTesting.hpp"
#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace DeskloomUpdateManagerTests {

using namespace UpdateTesting;

TEST(DeskloomUpdateManager, BetaBuildsByTheWordsOfTheirVersion) {
    // "beta" counts in either case, but only as a word of its own: "3.1.0-beta.1" and "BETA" pass,
    // while "1.4.0-betas" and "1.0-alphabeta" have letters joined to it and "1.4.0b2" lacks the
    // word.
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
        // The build's own version decides its channels. An ordinary build gets an empty set, which
        // leaves it the items that name no channel.
        EXPECT_EQ(DeskloomUpdateManager::make(configuration)->allowedChannels(),
                  beta ? std::set<std::string>{"beta"} : std::set<std::string>{})
            << version;
    }
}

TEST(DeskloomUpdateManager, ReleaseNotesGoThroughThePreviewInTheCurrentTheme) {
    // The address has a query of its own, so the test shows whether its "=" and "&" survive being
    // put inside another query.
    auto notes = *URL::string("https://example.com/notes/1.2.html?lang=en&v=2");
    DeskloomUpdateFeed feed;
    feed.items = {{"1.2.0", std::nullopt, notes, *URL::string("https://example.com/a.zip"), 10, "s"},
                  {"1.1.0", std::nullopt, std::nullopt, *URL::string("https://example.com/b.zip"), 10, "s"}};
    DeskloomUpdateManager::Configuration configuration;
    configuration.previewHost = "preview.example.com";
    auto manager = DeskloomUpdateManager::make(configuration);

    // One manager serves both rounds, so the theme has to be read when a feed loads, not when the
    // manager is made.
    for (const auto& [appearance, theme] :
         {std::pair{NSAppearanceNameDarkAqua, "dark"}, {NSAppearanceNameAqua, "light"}}) {
        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(appearance));
        // feedDidLoad changes the feed in place. Without a new copy, the second round would wrap
        // the preview address of the first.
        auto rewritten = feed;
        manager->feedDidLoad(rewritten);
        ASSERT_TRUE(rewritten.items[0].releaseNotesURL);
        // "=" becomes %3D and "&" becomes %26, so "lang=en&v=2" stays part of the url value. Left
        // as it is, "&v=2" would end that value and become a parameter of the preview page.
        EXPECT_EQ(
            rewritten.items[0].releaseNotesURL->absoluteString(),
            std::string(
                "https://preview.example.com/preview?url=https://example.com/notes/1.2.html?lang%3Den%26v%3D2"
                "&theme=") +
                theme + "&fontSize=14&lineHeight=1.5&hideHeader=true&noFrame=true");
        // An item without release notes passes through unchanged and gets no preview address.
        EXPECT_EQ(rewritten.items[1], feed.items[1]);
    }
    // The appearance is shared by the whole process, so it is set to light whatever order the loop
    // above uses.
    NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));

    // Without a preview host (or one that makes no address) the feed's own links stay.
    for (const std::string host : {"", "bad host/x"}) {
        configuration.previewHost = host;
        auto untouched = feed;
        DeskloomUpdateManager::make(configuration)->feedDidLoad(untouched);
        // All items are compared, so a failed rewrite may not clear the link either.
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
    // This publisher hands a new subscriber the current value at once, and before the start that
    // is false.
    EXPECT_EQ(heard, std::vector<bool>{false});
    onTheVirtualClock([&]() -> Task<void> {
        manager->controller()->startUpdater();
        manager->controller()->startUpdater();
        // The second start adds no second true. The outer parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        EXPECT_EQ(heard, (std::vector<bool>{false, true}));
        (void)co_await manager->controller()->checkForUpdates();
        // False while the check ran, true again after it. Read before the run winds down, where the background
        // check then due would add its own.
        EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true}));
        EXPECT_EQ(manager->controller()->state().phase, Phase::upToDate);
    });

    // Without a feed address nothing goes out and no check can start.
    auto configuration = world.configuration();
    // Clearing the address after configuration() keeps the rest of the setup the same, so the
    // missing feed alone makes the difference.
    configuration.updater.feedURL.clear();
    auto unconfigured = DeskloomUpdateManager::make(configuration);
    unconfigured->controller()->startUpdater();
    EXPECT_FALSE(unconfigured->canCheckForUpdates());
    onTheVirtualClock([&]() -> Task<void> { (void)co_await unconfigured->controller()->checkForUpdates(); });
    // The one request is from the first manager's check. Both managers use the same server, so
    // anything sent by the unconfigured one would raise the count.
    EXPECT_EQ(world.server.requestCount("/feed.json"), 1u);
}

TEST(DeskloomUpdateManager, TheStartedUpdaterChecksInTheBackgroundAndShowsOnlyAFoundUpdate) {
    UpdateWorld world;
    world.server.route("/feed.json", Response::ok(R"({"items":[]})", "application/json"));
    auto manager = DeskloomUpdateManager::make(world.configuration());
    const auto& updater = manager->controller();
    int shown = 0;
    // Counts how often the updater asks to be seen. A background check that finds nothing must
    // leave it at 0.
    updater->showUserInterface = [&](const std::shared_ptr<DeskloomUpdater>&) { ++shown; };
    auto requests = [&] { return world.server.requestCount("/feed.json"); };
    onTheVirtualClock([&]() -> Task<void> {
        EXPECT_FALSE(updater->schedulesChecks()) << "nothing before the start";
        updater->startUpdater();
        EXPECT_TRUE(updater->schedulesChecks());
        // Stops one second short of the first check. The two seconds slept next end one second
        // past it, so the request has to fall in between.
        co_await Concurrency::sleep(Concurrency::seconds(DeskloomUpdater::firstBackgroundCheckDelay - 1));
        EXPECT_EQ(requests(), 0u);
        // The clock stands while the check's request is out: a moment later it has ended.
        co_await Concurrency::sleep(Concurrency::seconds(2));
        EXPECT_EQ(requests(), 1u);
        EXPECT_EQ(updater->state().phase, Phase::upToDate);
        // Up to date: nothing is shown. A second start adds no second schedule.
        updater->startUpdater();
        // The second of slack from above carries over, so each sleep of one interval takes in
        // exactly one check. A second schedule would bring the count to 3 here, not 2.
        co_await Concurrency::sleep(Concurrency::seconds(DeskloomUpdater::backgroundCheckInterval));
        EXPECT_EQ(requests(), 2u);
        EXPECT_EQ(shown, 0);

        // A day later the feed has a newer release: the user interface shows it.
        world.server.route("/feed.json",
                           Response::ok(nlohmann::json{{"items",
                                                        {{{"version", "1.1.0"},
                                                          {"archiveURL", "https://x/a.zip"},
                                                          {"length", 10},
                                                          {"edSignature", "s"}}}}}
                                            .dump(),
                                        "application/json"));
        co_await Concurrency::sleep(Concurrency::seconds(DeskloomUpdater::backgroundCheckInterval));
        EXPECT_EQ(requests(), 3u);
        // 1.1.0 is newer than the world's 1.0.0, so this check ends in updateFound and calls
        // showUserInterface for the first time.
        EXPECT_EQ(updater->state().phase, Phase::updateFound);
        EXPECT_EQ(shown, 1);
    });

    // Without a feed nothing is scheduled and nothing goes out, however long the updater runs.
    auto configuration = world.configuration();
    configuration.updater.feedURL.clear();
    auto unconfigured = DeskloomUpdateManager::make(configuration);
    onTheVirtualClock([&]() -> Task<void> {
        unconfigured->controller()->startUpdater();
        EXPECT_FALSE(unconfigured->controller()->schedulesChecks());
        // Long enough for the first check and further ones, had there been a schedule.
        co_await Concurrency::sleep(Concurrency::seconds(3 * DeskloomUpdater::backgroundCheckInterval));
    });
    // Still the three requests of the first updater, as both managers share the server.
    EXPECT_EQ(requests(), 3u);
}

TEST(DeskloomUpdateManager, CancellingABackgroundCheckEndsItAndTheScheduleGoesOn) {
    UpdateWorld world;
    // The stalled answer keeps the check in its checking phase, so there is something to cancel.
    world.server.route("/feed.json", Response::stalled());
    auto manager = DeskloomUpdateManager::make(world.configuration());
    const auto& updater = manager->controller();
    onTheVirtualClock([&]() -> Task<void> {
        updater->startUpdater();
        co_await Concurrency::sleep(Concurrency::seconds(DeskloomUpdater::firstBackgroundCheckDelay + 1));
        EXPECT_EQ(updater->state().phase, Phase::checking);
        updater->cancelCheck();
        // Waiting for failed as well as idle lets a cancel that is wrongly reported as a failure
        // end the wait. The check for idle below then fails and prints the message.
        const std::vector<Phase> over{Phase::idle, Phase::failed};
        // cancelCheck only asks for the end; the phase changes later, so the test has to wait for
        // it.
        const bool ended = co_await untilPhase(updater, over);
        EXPECT_TRUE(ended);
        EXPECT_EQ(updater->state().phase, Phase::idle) << updater->state().message;
        EXPECT_TRUE(updater->canCheckForUpdates());
        // The next day's check runs as ever.
        world.server.route("/feed.json", Response::ok(R"({"items":[]})", "application/json"));
        co_await Concurrency::sleep(Concurrency::seconds(DeskloomUpdater::backgroundCheckInterval));
        // The cancelled request counts as the first and the next day's as the second, so
        // cancelling neither stopped the schedule nor set off an extra check.
        EXPECT_EQ(world.server.requestCount("/feed.json"), 2u);
        EXPECT_EQ(updater->state().phase, Phase::upToDate);
    });
}

TEST(DeskloomUpdateManager, BetaItemsReachBetaBuildsOnly) {
    UpdateWorld world;
    // The 2.0.0 item has the highest version and no channel, but its archiveURL is a number. It is
    // dropped by itself: were it kept, both builds would get it, and were the whole feed refused,
    // neither would get anything.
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
    // 1.0.0 skips the beta item and the older 0.9.0 and gets 1.1.0. 1.0.0-beta.1 may take items
    // with and without the channel and gets the higher one, 1.3.0.
    for (const auto& [version, expected] :
         {std::pair<std::string, std::string>{"1.0.0", "1.1.0"}, {"1.0.0-beta.1", "1.3.0"}}) {
        auto manager = DeskloomUpdateManager::make(world.configuration(version));
        // Declared outside the run because it is checked afterwards, where a plain ASSERT may be
        // used.
        std::optional<DeskloomUpdateItem> found;
        onTheVirtualClock([&]() -> Task<void> {
            manager->controller()->startUpdater();
            found = co_await manager->controller()->checkForUpdates();
            // Read before the run winds down: the background check then due is cancelled there and resets it.
            EXPECT_EQ(manager->controller()->state().phase, Phase::updateFound) << version;
        });
        ASSERT_TRUE(found) << version;
        EXPECT_EQ(found->version, expected);
    }
}

TEST(DeskloomUpdateManager, ASignedNewerUpdateReplacesTheApplicationWhole) {
    UpdateWorld world;
    // publish puts the archive on the server and returns a matching item, signed and with its
    // length. The refusal cases below each spoil one part of such a setup.
    auto item = world.publish(appArchive("1.2.0"));
    auto manager = DeskloomUpdateManager::make(world.configuration());
    // Installing needs neither a started updater nor a check before it: the item is enough.
    onTheVirtualClock([&]() -> Task<void> { co_await manager->controller()->installUpdate(item); });
    EXPECT_EQ(manager->controller()->state().phase, Phase::installed)
        << manager->controller()->state().message;
    EXPECT_EQ(world.runningFile("Contents/MacOS/deskloom"), "new build 1.2.0");
    // The old bundle was replaced under the same name, and no backup or half-made copy stays
    // beside it. The temporary folder is empty again too.
    EXPECT_EQ(namesIn(world.applications), std::vector<std::string>{"Deskloom.app"});
    EXPECT_TRUE(namesIn(world.temporary).empty()) << ::testing::PrintToString(namesIn(world.temporary));
}

TEST(DeskloomUpdateManager, LaterChecksGoByTheInstalledVersionNotTheRunningOne) {
    UpdateWorld world;
    auto item = world.publish(appArchive("1.2.0"));
    world.server.route("/feed.json", Response::ok(feedOffering({item}), "application/json"));
    auto manager = DeskloomUpdateManager::make(world.configuration());
    const auto& updater = manager->controller();
    // The starting point: the installed version and the configured one are both 1.0.0.
    EXPECT_EQ(updater->installedVersion(), "1.0.0");
    onTheVirtualClock([&]() -> Task<void> {
        updater->startUpdater();
        auto found = co_await updater->checkForUpdates();
        // A plain ASSERT would leave by "return", which a coroutine does not allow. Stopping
        // matters here because *found is read next.
        CO_ASSERT_TRUE(found.has_value());
        co_await updater->installUpdate(*found);
        EXPECT_EQ(updater->state().phase, Phase::installed) << updater->state().message;
        // The running program is still the old build, so this version has to come from the bundle
        // that was just put in place.
        EXPECT_EQ(updater->installedVersion(), "1.2.0");
        // What a relaunch starts: the program of the installed bundle.
        auto program = updater->installedExecutableURL();
        CO_ASSERT_TRUE(program.has_value());
        EXPECT_EQ(Foundation::Data::contentsOf(*program).toString(), "new build 1.2.0");
        // Before the relaunch, a check tells of the installed update again, not of one to install.
        found = co_await updater->checkForUpdates();
        // The feed still offers 1.2.0, which is newer than the running 1.0.0. Comparing with the
        // running version would offer the same update again.
        EXPECT_FALSE(found);
        EXPECT_EQ(updater->state().phase, Phase::installed);
        EXPECT_EQ(updater->state().item, item);
    });
    // A program whose own idea of its version is older than its bundle's is offered nothing either.
    auto stale = DeskloomUpdateManager::make(world.configuration("1.0.0"));
    // This manager is told it is 1.0.0 while the bundle on disk is 1.2.0. It installed nothing
    // itself, so the check ends in upToDate, where the updater above goes back to installed.
    onTheVirtualClock([&]() -> Task<void> {
        stale->controller()->startUpdater();
        auto found = co_await stale->controller()->checkForUpdates();
        EXPECT_FALSE(found);
        EXPECT_EQ(stale->controller()->state().phase, Phase::upToDate) << stale->controller()->state().message;
    });
    // One download, by the one install: none of the later checks fetched the archive again.
    EXPECT_EQ(world.server.requestCount("/update.zip"), 1u);
}

TEST(DeskloomUpdateManager, EveryRefusalLeavesTheApplicationAsItWasAndNothingBehind) {
    struct Case {
        std::string label;
        // Runs before the manager is made, so it can still change the configuration as well as the
        // server and the item.
        std::function<DeskloomUpdateItem(UpdateWorld&, DeskloomUpdateManager::Configuration&)> prepare;
        std::string reason;
    };
    // The second argument of publish is the announced version. An archive of 0.9.0 announced as
    // 1.2.0 fails as "another version", while 1.0.0 in both places agrees but is "not newer" than
    // what is installed.
    const std::vector<Case> cases = {
        {"bad signature",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             // A well-formed signature by the right key, but over other bytes. Checking its form
             // or its key alone would let it through.
             item.edSignature = world.key.sign("other bytes");
             return item;
         },
         "signature"},
        {"missing signature",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             // An item without a signature is refused for the same reason as one with a wrong
             // signature; it does not count as unsigned and allowed.
             item.edSignature.clear();
             return item;
         },
         "signature"},
        {"no key",
         [](UpdateWorld& world, auto& configuration) {
             // The item is signed as usual. With no key to check it against, the install has to
             // stop rather than skip the check.
             configuration.updater.publicKey.clear();
             return world.publish(appArchive("1.2.0"));
         },
         "no signing key"},
        {"longer than announced",
         [](UpdateWorld& world, auto&) {
             auto item = world.publish(appArchive("1.2.0"));
             // The item keeps its length while the server sends four times as much, so the updater
             // has to hold the download to the announced length.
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
             // Here plain HTTP first appears in the redirect, so the rule has to be applied to the
             // redirect's target as well as to the item's address.
             item.archiveURL = *URL::string(world.server.url("/moved.zip"));
             return item;
         },
         "HTTPS"},
        {"link entry",
         [](UpdateWorld& world, auto&) {
             // The link is correctly signed along with the rest of the archive, so the signature
             // does not stop it. One such entry refuses the whole archive; it is not just left
             // out.
             return world.publish(
                 appArchive("1.2.0", {symlinkEntry("Deskloom.app/Contents/Resources", "/etc")}));
         },
         "archive was refused"},
        {"older version inside",
         [](UpdateWorld& world, auto&) { return world.publish(appArchive("0.9.0"), "1.2.0"); },
         "another version"},
        {"not newer than installed",
         [](UpdateWorld& world, auto&) { return world.publish(appArchive("1.0.0"), "1.0.0"); }, "not newer"},
        {"no program inside",
         [](UpdateWorld& world, auto&) {
             // The version in Info.plist is the announced one, so the refusal comes from the
             // absent program and not from the version check.
             return world.publish(zipped({folder("Deskloom.app/"), folder("Deskloom.app/Contents/"),
                                          file("Deskloom.app/Contents/Info.plist", infoPlist("1.2.0"))}));
         },
         "no program"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // A new world for each case, so files or routes changed by one cannot affect the next.
        UpdateWorld world;
        auto configuration = world.configuration();
        auto item = entry.prepare(world, configuration);
        auto manager = DeskloomUpdateManager::make(configuration);
        onTheVirtualClock([&]() -> Task<void> { co_await manager->controller()->installUpdate(item); });
        auto state = manager->controller()->state();
        EXPECT_EQ(state.phase, Phase::failed);
        // Looking for the reason makes sure the install failed for the point of the case and not
        // through some other error on the way.
        EXPECT_NE(state.message.find(entry.reason), std::string::npos) << state.message;
        EXPECT_EQ(world.runningFile("Contents/MacOS/deskloom"), "running build");
        // The program and Info.plist are both compared, so a bundle that was replaced in part
        // would be noticed.
        EXPECT_EQ(world.runningFile("Contents/Info.plist"), infoPlist("1.0.0"));
        EXPECT_EQ(namesIn(world.applications), std::vector<std::string>{"Deskloom.app"});
        EXPECT_TRUE(namesIn(world.temporary).empty()) << ::testing::PrintToString(namesIn(world.temporary));
    }
}

} // namespace DeskloomUpdateManagerTests
