/*
 * Drives the updater of the official templates against a loopback HTTPS server and real folders,
 * and then the catalog that uses it. An UpdaterWorld holds the server, a support folder and an
 * updater; a typical test serves a manifest and an archive, runs one pass, and looks at the
 * folder, the callbacks, the requests and the log. A pass compares commit times first, then
 * downloads, checks and unpacks the archive, and puts the new folder in place by two moves.
 * Configuration changes have to be made before the updater is built. Long waits run on the virtual
 * time of TestRuntime.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Networking/URLSession.hpp"
#include "Platform/TestSupport/LoopbackHTTPSServer.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Templates/AppTemplateUpdateManifest.hpp"
#include "Workspace/Templates/AppTemplateUpdater.hpp"
#include "Workspace/Templates/AppTemplateUpdaterError.hpp"
#include "Workspace/tests/TemplateArchives.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace AppTemplateUpdaterTests {

using namespace TemplateArchives;
using namespace TemplateTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Foundation::URL;
using Response = LoopbackHTTPSServer::Response;
using Workspace::AppTemplateUpdater;

namespace {

// The smallest commit time that counts as newer than a folder marked with the bundled one; an
// equal time brings no download.
constexpr std::int64_t newer = AppTemplateUpdater::bundledCommitTime + 1;
const std::string failurePrefix = "Official application templates update failed:";

// An official folder, the template service on the loopback address, and an updater pointed at it.
struct UpdaterWorld {
    LoopbackHTTPSServer server;
    TemporaryFolder temporary;
    // Has to be declared before official, whose initializer uses it: members are initialized in
    // the order of their declaration.
    URL support = makeTestFolder("support");
    URL official = support.appendingPathComponent("Official Templates", true);
    AppTemplateUpdater::Configuration configuration;
    std::shared_ptr<AppTemplateUpdater> updater;
    int callbacks = 0;

    // `configure` may change the configuration before the updater is made.
    explicit UpdaterWorld(std::function<void(UpdaterWorld&)> configure = {}) {
        // The server's certificate has to be trusted before the first request, or the HTTPS
        // handshake fails and a pass ends without an answer.
        Foundation::URLSession::addTrustedCertificate(server.certificatePEM());
        configuration.serviceHost = server.host();
        if (configure) {
            // Runs after the defaults are set, so it can replace or clear them, and with the
            // server already made, so it can use the port. The updater is made last, from the
            // final configuration.
            configure(*this);
        }
        updater = AppTemplateUpdater::make(official, configuration);
    }

    void installed(std::int64_t commitTime, std::vector<std::pair<std::string, std::string>> files) {
        // The folder comes first, because both the template files and the commit time are written
        // into it.
        Foundation::FileManager::defaultManager().createDirectory(official, true);
        for (const auto& [name, text] : files) {
            writeFile(official, name, text);
        }
        AppTemplateUpdater::writeCommitTime(commitTime, official);
    }

    // Serves `archive` at "/templates.zip" and a manifest naming it with its digest.
    void publish(const std::string& archive, std::int64_t commitTime = newer) {
        // The digest is taken from the same bytes that are served, so a published archive passes
        // the digest check, and a failure then comes from its size or contents.
        server.route("/templates.zip", Response::ok(archive, "application/zip"));
        serveManifest({{"commitTime", commitTime},
                       {"zipURL", server.url("/templates.zip")},
                       {"sha256", sha256(archive)}});
    }

    void serveManifest(const nlohmann::json& manifest) {
        server.route("/app-templates", Response::ok(manifest.dump(), "application/json"));
    }

    void runPass() {
        // Returns when the pass is over, so a caller can check its effects on the next line; the
        // captures by reference stay valid for the same reason.
        TestRuntime::run([&]() -> Task<void> { co_await updater->runUpdate([&] { ++callbacks; }); });
    }

    // The official folder: each name with its content.
    std::map<std::string, std::string> officialContents() const {
        std::map<std::string, std::string> contents;
        // A missing folder gives an empty map. Hidden names such as .updated-at are included
        // otherwise, so comparing two of these maps covers the commit time too.
        if (!Foundation::FileManager::defaultManager().isDirectory(official)) {
            return contents;
        }
        for (const auto& name : namesIn(official)) {
            contents[name] = readFile(official.appendingPathComponent(name, false));
        }
        return contents;
    }

    // What a pass may leave behind: anything in the temporary folder, staging and backup folders.
    std::vector<std::string> leftovers() const {
        // An install makes its staging and backup folders beside the official one, so the support
        // folder is searched as well as the temporary one.
        auto names = namesIn(temporary.url());
        for (const auto& name : namesIn(support)) {
            if (name != "Official Templates") {
                names.push_back(name);
            }
        }
        return names;
    }
};

std::size_t failuresLogged(const std::string& description) {
    // Counts the lines that hold both texts. Callers take the count before a pass and compare with
    // it afterwards, so lines logged earlier do not matter.
    return loggedLinesWith({failurePrefix + " " + description, "checkForUpdates(onTemplatesUpdated:)"});
}

} // namespace

TEST(AppTemplateUpdater, ANewerSetIsInstalledWholeWithItsCommitTimeAndCallsBackOnce) {
    UpdaterWorld world;
    world.installed(AppTemplateUpdater::bundledCommitTime, {{"Old.yaml", templateFor("com.example.Old")}});
    world.publish(
        zipped({folder("set/"), file("set/Editor.yaml", editorTemplate),
                file("set/a..b/Other.YML", templateFor("com.example.Other")),
                file("set/.hidden.yaml", templateFor("com.example.Hidden")), file("set/readme.txt", "hi"),
                folder("set/.git/"), file("set/.git/Inside.yaml", templateFor("com.example.Inside"))}));
    world.runPass();
    EXPECT_EQ(world.callbacks, 1);
    auto contents = world.officialContents();
    // Old.yaml is gone: the new set replaces the folder instead of being merged into it.
    EXPECT_EQ(namesIn(world.official), (std::vector<std::string>{".updated-at", "Editor.yaml", "Other.YML"}));
    EXPECT_EQ(contents[".updated-at"], std::to_string(newer) + "\n");
    EXPECT_EQ(contents["Editor.yaml"], editorTemplate);
    EXPECT_TRUE(world.leftovers().empty()) << ::testing::PrintToString(world.leftovers());
    EXPECT_EQ(world.server.requestCount("/app-templates"), 1u);
    EXPECT_EQ(world.server.requestCount("/templates.zip"), 1u);
    EXPECT_EQ(world.updater->installedCommitTime(), newer);

    // The same manifest again is not newer: no download, no callback, nothing logged.
    auto logged = loggedLinesWith({failurePrefix});
    world.runPass();
    EXPECT_EQ(world.callbacks, 1);
    EXPECT_EQ(world.server.requestCount("/templates.zip"), 1u);
    EXPECT_EQ(loggedLinesWith({failurePrefix}), logged);
}

TEST(AppTemplateUpdater, ManifestsThatAreNotNewerDoNothing) {
    struct Case {
        std::string label;
        std::optional<std::int64_t> installed;
        nlohmann::json manifest;
        // The expected number of archive downloads. A download here ends in an install, so it is
        // the expected number of callbacks as well.
        int downloads;
    };
    // A manifest without a commit time reads as 0, which is not newer than having nothing
    // installed, while 5 is. That 5 lies far below the bundled time does not matter: the
    // comparison is with what the folder holds, not with the shipped set.
    const std::vector<Case> cases = {
        {"the same commit time", newer, {{"commitTime", newer}}, 0},
        {"an older commit time", newer, {{"commitTime", newer - 1}}, 0},
        {"no commit time, nothing installed", std::nullopt, nlohmann::json::object(), 0},
        {"no commit time, a negative one installed", -4, nlohmann::json::object(), 0},
        {"commit time 5 with nothing installed", std::nullopt, {{"commitTime", 5}}, 1},
    };
    for (const auto& test : cases) {
        UpdaterWorld world;
        if (test.installed) {
            world.installed(*test.installed, {{"Old.yaml", templateFor("com.example.Old")}});
        }
        auto archive = zipped({file("Editor.yaml", editorTemplate)});
        auto manifest = test.manifest;
        // The URL and the digest are filled in correctly, so the outcome rests on the commit time.
        manifest["zipURL"] = world.server.url("/templates.zip");
        manifest["sha256"] = sha256(archive);
        world.server.route("/templates.zip", Response::ok(archive));
        world.serveManifest(manifest);
        auto before = world.officialContents();
        world.runPass();
        EXPECT_EQ(world.server.requestCount("/templates.zip"), static_cast<std::size_t>(test.downloads))
            << test.label;
        EXPECT_EQ(world.callbacks, test.downloads) << test.label;
        if (test.downloads == 0) {
            EXPECT_EQ(world.officialContents(), before) << test.label;
        }
    }
    // A negative installed time makes a manifest without a commit time newer, and so invalid.
    UpdaterWorld negative;
    // The absent time reads as 0, and 0 is greater than -4, so the pass gets beyond the comparison
    // and fails at the next check.
    negative.installed(-4, {{"Old.yaml", templateFor("com.example.Old")}});
    negative.serveManifest(nlohmann::json::object());
    auto logged = failuresLogged("invalidManifest");
    negative.runPass();
    EXPECT_EQ(failuresLogged("invalidManifest"), logged + 1);
}

TEST(AppTemplateUpdater, EveryRejectionLeavesTheOfficialFolderAsItWasAndNothingBehind) {
    using Configure = std::function<void(UpdaterWorld&)>;
    struct Case {
        std::string label;
        std::function<void(UpdaterWorld&)> serve;
        // The text right after the common prefix in the log. It may be just the start of a
        // message, as with "The data".
        std::string failure;
        // Handed to the constructor of UpdaterWorld, so that a limit is in place when the updater
        // is made.
        Configure configure = {};
    };
    auto publishing = [](std::vector<Entry> entries) {
        // Keeps its own copy of the entries, because the returned function runs long after the
        // argument is gone.
        return [entries](UpdaterWorld& world) { world.publish(zipped(entries)); };
    };
    // Builds the manifest when the case runs, since the server's port is not known before. The
    // archive and both redirects are routed each time, whether the manifest points at them or not.
    auto manifestWith = [](std::function<nlohmann::json(UpdaterWorld&, const std::string&)> make) {
        return [make](UpdaterWorld& world) {
            auto archive = zipped({file("Editor.yaml", editorTemplate)});
            world.server.route("/templates.zip", Response::ok(archive));
            // localhost leads to the same server, so this redirect could be followed; it is
            // refused because that host is not among the allowed ones.
            world.server.route(
                "/elsewhere.zip",
                Response::redirect(302, "https://localhost:" + std::to_string(world.server.port()) +
                                            "/templates.zip"));
            world.server.route("/plain.zip",
                               Response::redirect(302, "http://" + world.server.host() + "/templates.zip"));
            world.serveManifest(make(world, archive));
        };
    };
    auto archiveAt = [](std::string url, bool withDigest = true) {
        return [url, withDigest](UpdaterWorld& world, const std::string& archive) {
            // An empty url stands for the real archive, one that starts with / is a path on the
            // server, and others go in unchanged. The empty case is tested first because front()
            // needs a character.
            nlohmann::json manifest{{"commitTime", newer},
                                    {"zipURL", url.empty()          ? world.server.url("/templates.zip")
                                               : url.front() == '/' ? world.server.url(url)
                                                                    : url}};
            if (withDigest) {
                // The digest of the real archive even when the URL points elsewhere, so that the
                // digest is not the cause of the failure.
                manifest["sha256"] = sha256(archive);
            }
            return manifest;
        };
    };
    // The pointer to member lets one helper set whichever limit a case needs.
    auto limit = [](std::uint64_t AppTemplateUpdater::Configuration::*field,
                    std::uint64_t value) -> Configure {
        return [field, value](UpdaterWorld& world) { world.configuration.*field = value; };
    };
    // Built once, so that the size used for the limit belongs to the very bytes that are served.
    // With a limit of size - 1 the archive is too large by a single byte.
    const auto capped = zipped({file("Editor.yaml", editorTemplate)});
    // The first case sets no route and relies on the server answering 404. Entries are refused for
    // a leading slash, a .. component or a backslash; in the link case the error names the link
    // itself, not the file below it. A.yaml and sub/a.YAML clash because folders are dropped and
    // case is ignored. The unpacked limit of 4000 is exceeded because the template's own text
    // comes on top of 4000 # characters.
    const std::vector<Case> cases = {
        {"the manifest's status 404", [](UpdaterWorld&) {}, "invalidResponse"},
        {"the manifest's status 300",
         [](UpdaterWorld& world) { world.server.route("/app-templates", Response::withStatus(300, "{}")); },
         "invalidResponse"},
        {"the manifest's status 304",
         [](UpdaterWorld& world) { world.server.route("/app-templates", Response::withStatus(304)); },
         "invalidResponse"},
        {"a manifest past its cap",
         [](UpdaterWorld& world) {
             // Valid JSON with 100 * 1024 = 102,400 characters of padding, so its size and not its
             // form gets it refused.
             world.server.route("/app-templates", Response::ok("{\"commitTime\": 1, \"pad\": \"" +
                                                               std::string(100 * 1024, 'x') + "\"}"));
         },
         "invalidResponse"},
        {"a manifest that is not JSON",
         [](UpdaterWorld& world) { world.server.route("/app-templates", Response::ok("<html>")); },
         "The data"},
        {"the archive's status 404", manifestWith(archiveAt("/missing.zip")), "invalidResponse"},
        {"a plain HTTP archive", manifestWith(archiveAt("http://127.0.0.1/templates.zip")),
         "invalidManifest"},
        {"an archive on another host", manifestWith(archiveAt("https://localhost/templates.zip")),
         "invalidManifest"},
        {"an archive on another port", manifestWith(archiveAt("https://127.0.0.1:1/templates.zip")),
         "invalidManifest"},
        {"an archive without a digest", manifestWith(archiveAt("", false)), "invalidManifest"},
        {"a digest that is not one", manifestWith([](UpdaterWorld& world, const std::string&) {
             // A SHA-256 digest has 64 hexadecimal digits, so xyz already fails as part of the
             // manifest.
             return nlohmann::json{
                 {"commitTime", newer}, {"zipURL", world.server.url("/templates.zip")}, {"sha256", "xyz"}};
         }),
         "invalidManifest"},
        {"an archive that does not match its digest",
         manifestWith([](UpdaterWorld& world, const std::string&) {
             // Well formed, but the digest of other bytes: the manifest is accepted and the
             // failure becomes invalidArchive.
             return nlohmann::json{{"commitTime", newer},
                                   {"zipURL", world.server.url("/templates.zip")},
                                   {"sha256", sha256("something else")}};
         }),
         "invalidArchive"},
        {"a redirect to another host", manifestWith(archiveAt("/elsewhere.zip")), "invalidResponse"},
        {"a redirect to plain HTTP", manifestWith(archiveAt("/plain.zip")), "invalidResponse"},
        {"an archive that never ends",
         [](UpdaterWorld& world) {
             // 1 << 36 bytes are 64 GiB, so the download has to be cut off while it runs. The
             // digest of 64 letters a just has the right form, to get past the manifest check.
             world.server.route("/templates.zip", Response::streaming(1ull << 36));
             world.serveManifest({{"commitTime", newer},
                                  {"zipURL", world.server.url("/templates.zip")},
                                  {"sha256", std::string(64, 'a')}});
         },
         "archiveTooLarge"},
        {"an archive one byte past the cap", [capped](UpdaterWorld& world) { world.publish(capped); },
         "archiveTooLarge",
         limit(&AppTemplateUpdater::Configuration::maximumArchiveBytes, capped.size() - 1)},
        {"an absolute entry", publishing({file("/etc/x.yaml", editorTemplate)}),
         "invalidArchiveEntry(\"/etc/x.yaml\")"},
        {"an entry that climbs out", publishing({file("a/../b.yaml", editorTemplate)}),
         "invalidArchiveEntry(\"a/../b.yaml\")"},
        {"an entry with a backslash", publishing({file("a\\b.yaml", editorTemplate)}),
         "invalidArchiveEntry(\"a\\\\b.yaml\")"},
        {"a link entry", publishing({symlinkEntry("link", "/etc"), file("link/passwd.yaml", editorTemplate)}),
         "invalidArchiveEntry(\"link\")"},
        {"too many entries",
         publishing({file("A.yaml", editorTemplate), file("B.yaml", editorTemplate),
                     file("C.yaml", editorTemplate)}),
         "archiveTooLarge", limit(&AppTemplateUpdater::Configuration::maximumArchiveEntries, 2)},
        {"too many bytes unpacked",
         publishing({file("Editor.yaml", editorTemplate + std::string(4000, '#'))}), "archiveTooLarge",
         limit(&AppTemplateUpdater::Configuration::maximumUnpackedBytes, 4000)},
        {"one name twice", publishing({file("A.yaml", editorTemplate), file("sub/a.YAML", editorTemplate)}),
         "duplicateTemplateFile(\"a.YAML\")"},
        {"a template that is a list",
         publishing({file("Editor.yaml", editorTemplate), file("List.yaml", "- a\n")}),
         "invalidTemplateFile(\"List.yaml\")"},
        {"an empty mapping", publishing({file("Empty.yaml", "{}\n")}), "invalidTemplateFile(\"Empty.yaml\")"},
        {"only hidden templates", publishing({file(".x.yaml", editorTemplate)}), "noTemplatesInArchive"},
        {"no templates", publishing({file("readme.txt", "hi")}), "noTemplatesInArchive"},
        {"not an archive",
         [](UpdaterWorld& world) {
             // The digest matches this text, so the digest check passes and the failure comes from
             // reading the text as an archive.
             world.server.route("/templates.zip", Response::ok("not a zip"));
             world.serveManifest({{"commitTime", newer},
                                  {"zipURL", world.server.url("/templates.zip")},
                                  {"sha256", sha256("not a zip")}});
         },
         "invalidArchive"},
    };
    for (const auto& test : cases) {
        // A new world for each case keeps routes, callbacks and folders apart.
        UpdaterWorld world(test.configure);
        world.installed(AppTemplateUpdater::bundledCommitTime,
                        {{"Old.yaml", templateFor("com.example.Old")}});
        test.serve(world);
        auto before = world.officialContents();
        auto logged = failuresLogged(test.failure);
        world.runPass();
        // Exactly one more line: a failed pass is logged once, with the expected reason.
        EXPECT_EQ(failuresLogged(test.failure), logged + 1) << test.label;
        EXPECT_EQ(world.callbacks, 0) << test.label;
        EXPECT_EQ(world.officialContents(), before) << test.label;
        EXPECT_TRUE(world.leftovers().empty())
            << test.label << ": " << ::testing::PrintToString(world.leftovers());
        // 1 << 30 bytes are 1 GiB. This matters for the endless archive, which could send 64 times
        // as much.
        EXPECT_LT(world.server.bytesStreamed(), 1ull << 30) << test.label;
    }
}

TEST(AppTemplateUpdater, ArchivesMayComeFromTheHostsOfTheSettingAndCapsAreInclusive) {
    auto archive = zipped({file("Editor.yaml", editorTemplate)});
    UpdaterWorld world([&](UpdaterWorld& made) {
        // Given in capitals while the URLs below say localhost, so hosts have to match without
        // regard to case. The port is part of the entry.
        made.configuration.archiveHosts = {"LOCALHOST:" + std::to_string(made.server.port())};
        // The three limits equal the real figures: the archive's size, its one entry and the
        // template's length. Reaching a limit is allowed; the rejection above needs one byte more.
        made.configuration.maximumArchiveBytes = archive.size();
        made.configuration.maximumArchiveEntries = 1;
        made.configuration.maximumUnpackedBytes = editorTemplate.size();
    });
    auto local = "https://localhost:" + std::to_string(world.server.port());
    world.server.route("/templates.zip", Response::ok(archive));
    // A redirect to another allowed host over HTTPS is followed.
    world.server.route("/moved.zip", Response::redirect(307, local + "/templates.zip"));
    // Both the URL in the manifest and the target of its redirect have to be on an allowed host:
    // /moved.zip answers 307 and leads to /templates.zip.
    world.serveManifest(
        {{"commitTime", newer}, {"zipURL", local + "/moved.zip"}, {"sha256", sha256(archive)}});
    world.runPass();
    EXPECT_EQ(world.callbacks, 1);
    EXPECT_EQ(namesIn(world.official), (std::vector<std::string>{".updated-at", "Editor.yaml"}));
    EXPECT_TRUE(world.leftovers().empty());
}

TEST(AppTemplateUpdater, AFailedFinalMovePutsThePreviousFolderBack) {
    UpdaterWorld world([](UpdaterWorld& made) {
        // An install moves the official folder to a backup name and then the staging folder into
        // its place. Backup names begin with the staging prefix too, so the second condition is
        // needed: the move from staging fails, while the move back from the backup goes through.
        made.configuration.moveItem = [](const URL& from, const URL& to) {
            if (from.lastPathComponent().starts_with(".Official Templates-") &&
                !from.lastPathComponent().starts_with(".Official Templates-backup-")) {
                throw Foundation::CocoaError(Foundation::CocoaError::Code::fileWriteNoPermission, to.path(),
                                             EACCES);
            }
            Foundation::FileManager::defaultManager().moveItem(from, to);
        };
    });
    world.installed(AppTemplateUpdater::bundledCommitTime, {{"Old.yaml", templateFor("com.example.Old")}});
    world.publish(zipped({file("Editor.yaml", editorTemplate)}));
    auto before = world.officialContents();
    auto logged = loggedLinesWith({failurePrefix, "You don't have permission"});
    world.runPass();
    EXPECT_EQ(world.callbacks, 0);
    EXPECT_EQ(world.officialContents(), before);
    EXPECT_TRUE(world.leftovers().empty()) << ::testing::PrintToString(world.leftovers());
    EXPECT_EQ(loggedLinesWith({failurePrefix, "You don't have permission"}), logged + 1);
}

// An install cut short by the end of its process leaves its hidden folders beside the official one; the next start
// removes them: the staging folder always, the backup once the official folder is in place (without it the backup
// may be the only set left). Other names, and links however named, stay.
TEST(AppTemplateUpdater, FoldersOfAnInstallCutShortAreRemoved) {
    // The names an install really gives its folders, as its moves show them.
    std::vector<std::string> moved;
    UpdaterWorld world([&](UpdaterWorld& made) {
        made.configuration.moveItem = [&](const URL& from, const URL& to) {
            moved.push_back(from.lastPathComponent());
            moved.push_back(to.lastPathComponent());
            Foundation::FileManager::defaultManager().moveItem(from, to);
        };
    });
    world.installed(AppTemplateUpdater::bundledCommitTime, {{"Old.yaml", templateFor("com.example.Old")}});
    world.publish(zipped({file("Editor.yaml", editorTemplate)}));
    world.runPass();
    // Two moves with two names each: official to backup, then staging to official. So index 1 is
    // the backup and index 2 the staging folder.
    ASSERT_EQ(moved.size(), 4u);
    const std::string backup = moved[1];
    const std::string staging = moved[2];
    ASSERT_TRUE(world.leftovers().empty());

    auto& files = Foundation::FileManager::defaultManager();
    // Makes a folder with a template in it beside the official one, as an interrupted install
    // would leave it.
    auto folder = [&](const std::string& name) {
        auto url = world.support.appendingPathComponent(name, true);
        files.createDirectory(url, true);
        writeFile(url, "Old.yaml", templateFor("com.example.Old"));
        return url;
    };
    folder(staging);
    folder(backup);
    // Each name is close to a real one but breaks one rule: no UUID after the prefix, a UUID in
    // lower case, no leading dot.
    const std::vector<std::string> others{".Official Templates-not-a-uuid",
                                          ".Official Templates-" + Foundation::lowercased(Foundation::UUID().uuidString()),
                                          "Official Templates-" + Foundation::UUID().uuidString()};
    for (const auto& name : others) {
        folder(name);
    }
    auto outside = makeTestFolder("outside");
    writeFile(outside, "Kept.yaml", "kept");
    // The link has the form of a staging folder's name but points to a folder elsewhere. Neither
    // the link nor the file behind it may be removed.
    const std::string link = ".Official Templates-" + Foundation::UUID().uuidString();
    ASSERT_EQ(::symlink(outside.path().c_str(), world.support.appendingPathComponent(link, false).path().c_str()), 0);

    // The result counts the removed folders: the staging folder, and the backup because the
    // official folder is in place.
    EXPECT_EQ(AppTemplateUpdater::removeInterruptedInstalls(world.official), 2u);
    auto left = namesIn(world.support);
    std::sort(left.begin(), left.end());
    auto expected = others;
    expected.insert(expected.end(), {"Official Templates", link});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readFile(outside.appendingPathComponent("Kept.yaml", false)), "kept");
    EXPECT_EQ(world.officialContents().count("Editor.yaml"), 1u);

    files.removeItem(world.official);
    // The backup was removed above and has to be made anew. With no official folder beside it, it
    // stays and the count is 0.
    folder(backup);
    EXPECT_EQ(AppTemplateUpdater::removeInterruptedInstalls(world.official), 0u);
    EXPECT_TRUE(files.isDirectory(world.support.appendingPathComponent(backup, true)));
}

TEST(AppTemplateUpdater, SeedingInstallsTheShippedSetUnlessANewerOneIsThere) {
    auto shipped = Workspace::WorkspaceResourceBundle::module();
    ASSERT_TRUE(shipped);
    auto shippedFolder = shipped->url("default-templates", "");
    ASSERT_TRUE(shippedFolder);
    auto shippedNames = namesIn(*shippedFolder);
    // The seeded folder holds the shipped files and the commit time, whose name goes to the front,
    // where the listing is expected to have it.
    shippedNames.insert(shippedNames.begin(), ".updated-at");

    struct Case {
        std::string label;
        std::optional<std::string> updatedAt;
        bool withTemplate;
        bool seeds;
    };
    // White space around the number is accepted: " 1795044289\n" is one below the shipped
    // 1795044290 and is replaced, " 1795044291\n" is one above and stays. 1795044291x is not cut
    // down to its digits but treated as no usable time. A newer time does not keep a folder that
    // has no template file.
    const std::vector<Case> cases = {
        {"nothing there", std::nullopt, false, true},
        {"no commit time", std::nullopt, true, true},
        {"a damaged commit time", "1795044291x\n", true, true},
        {"an empty commit time", "\n", true, true},
        {"an older set", " 1795044289\n", true, true},
        {"no template file", "1795044291\n", false, true},
        {"the shipped set", "1795044290", true, false},
        {"a newer set", " 1795044291\n", true, false},
    };
    for (const auto& test : cases) {
        UpdaterWorld world;
        Foundation::FileManager::defaultManager().createDirectory(world.official, true);
        if (test.updatedAt) {
            writeFile(world.official, ".updated-at", *test.updatedAt);
        }
        if (test.withTemplate) {
            writeFile(world.official, "Mine.yaml", templateFor("com.example.Mine"));
        }
        auto before = world.officialContents();
        world.updater->seedBundledTemplates();
        if (test.seeds) {
            // The names must match exactly, so Mine.yaml has to be gone as well.
            EXPECT_EQ(namesIn(world.official), shippedNames) << test.label;
            EXPECT_EQ(readFile(world.official.appendingPathComponent(".updated-at", false)), "1795044290\n")
                << test.label;
        } else {
            EXPECT_EQ(world.officialContents(), before) << test.label;
        }
        EXPECT_TRUE(world.leftovers().empty()) << test.label;
    }

    // Every shipped template reads as a template.
    for (const auto& loaded :
         Workspace::AppAdapter::loadTemplates(*shippedFolder, Workspace::AppTemplate::Source::official)) {
        EXPECT_FALSE(loaded.bundleIds.empty()) << loaded.templateName;
    }
    // One is taken off for .updated-at, which was added to the names above. The rest must each
    // load, so a shipped file that is skipped shows up here.
    EXPECT_EQ(
        Workspace::AppAdapter::loadTemplates(*shippedFolder, Workspace::AppTemplate::Source::official).size(),
        shippedNames.size() - 1);

    // Without the shipped folder, or with an empty one, seeding fails and leaves the folder alone.
    auto bare = makeTestFolder("bare-bundle");
    // The order matters: both rounds share one bundle folder, which lacks default-templates at
    // first and gets it, without a template inside, in the second round.
    for (const auto& [label, failure] : std::vector<std::pair<std::string, std::string>>{
             {"no default-templates", "bundledTemplatesMissing"}, {"an empty one", "noTemplatesInBundle"}}) {
        if (failure == "noTemplatesInBundle") {
            folderIn(bare, "default-templates");
            writeFile(bare.appendingPathComponent("default-templates", true), "readme.txt", "none");
        }
        UpdaterWorld world(
            [&](UpdaterWorld& made) { made.configuration.resourceBundle = Foundation::Bundle::atURL(bare); });
        try {
            world.updater->seedBundledTemplates();
            ADD_FAILURE() << label;
        } catch (const Workspace::AppTemplateUpdaterError& error) {
            EXPECT_EQ(error.errorDescription(), failure) << label;
        }
        EXPECT_TRUE(namesIn(world.official).empty()) << label;
    }
}

TEST(AppTemplateUpdater, TheLoopRunsAPassAtStartAndThenEveryDay) {
    UpdaterWorld world;
    // The folder already has the served commit time, so a pass ends after the manifest and the
    // request count equals the number of passes.
    world.installed(newer, {{"Old.yaml", templateFor("com.example.Old")}});
    world.serveManifest({{"commitTime", newer}});
    TestRuntime::run([&]() -> Task<void> {
        world.updater->checkForUpdates([&] { ++world.callbacks; });
        // A second call must not start a second loop, or two requests would be counted after the
        // first minute.
        world.updater->checkForUpdates([&] { ++world.callbacks; });
        co_await Concurrency::sleep(Concurrency::seconds(60));
        EXPECT_EQ(world.server.requestCount("/app-templates"), 1u);
        // 60 + 86,280 = 86,340 seconds, one minute short of a day, so there is no second pass yet.
        // The next 120 seconds lead to 86,460, just past it.
        co_await Concurrency::sleep(Concurrency::seconds(86'400 - 120));
        EXPECT_EQ(world.server.requestCount("/app-templates"), 1u);
        co_await Concurrency::sleep(Concurrency::seconds(120));
        EXPECT_EQ(world.server.requestCount("/app-templates"), 2u);
    });
    EXPECT_EQ(world.callbacks, 0);

    // Without a service host there is no loop and a pass asks nothing.
    UpdaterWorld offline([](UpdaterWorld& made) { made.configuration.serviceHost.clear(); });
    offline.serveManifest({{"commitTime", newer}});
    TestRuntime::run([&]() -> Task<void> {
        offline.updater->checkForUpdates([] {});
        co_await offline.updater->runUpdate([] {});
        co_await Concurrency::sleep(Concurrency::seconds(86'400 * 2));
    });
    EXPECT_TRUE(offline.server.requests().empty());
}

TEST(AppTemplateUpdater, TheManifestReadsItsKeysLeniently) {
    auto decode = [](const std::string& text) {
        return Foundation::JSONDecoder().decode<Workspace::AppTemplateUpdateManifest>(text);
    };
    // With both keys present zipURL wins, though archiveURL comes first in the text.
    auto both = decode(
        R"({"archiveURL": "https://a.example/x.zip", "zipURL": "https://b.example/y.zip", "commitTime": 7})");
    EXPECT_EQ(both.archiveURL->absoluteString(), "https://b.example/y.zip");
    EXPECT_EQ(both.commitTime, 7);
    EXPECT_EQ(both.sha256, std::nullopt);
    // commit_time is accepted in place of commitTime, and the scheme comes out in lower case. The
    // digest ab is taken as it is: its form is judged by the update pass, not by the decoding.
    auto snake = decode(R"({"archiveURL": "HTTPS://a.example/x.zip", "commit_time": 9, "sha256": "ab"})");
    EXPECT_EQ(snake.archiveURL->scheme(), "https");
    EXPECT_EQ(snake.commitTime, 9);
    EXPECT_EQ(snake.sha256, "ab");
    // Values of the wrong form do not fail the decoding; they count as absent, which leaves the
    // commit time at 0.
    auto empty = decode(R"({"zipURL": "not a url", "commitTime": [1]})");
    EXPECT_EQ(empty.archiveURL, std::nullopt);
    EXPECT_EQ(empty.commitTime, 0);
    nlohmann::json written = both;
    EXPECT_EQ(written.dump(), R"({"commitTime":7,"zipURL":"https://b.example/y.zip"})");
}

TEST(AppAdapter, TheCacheIsDroppedAfterTheUpdaterInstallsASet) {
    UpdaterWorld world;
    std::mutex mutex;
    std::condition_variable opened;
    // Guarded by mutex. It holds the manifest back until the catalog has been queried, so the pass
    // cannot finish before the shipped set is cached.
    bool open = false;
    auto archive = zipped({file("Fresh.yaml", templateFor("com.example.Fresh"))});
    world.server.route("/templates.zip", Response::ok(archive));
    world.server.route("/app-templates", [&](const LoopbackHTTPSServer::Request&) {
        std::unique_lock lock(mutex);
        // The predicate covers a flag that was set before the handler got here, as well as a
        // wakeup without a notification.
        opened.wait(lock, [&] { return open; });
        return Response::ok(nlohmann::json{
            {"commitTime", newer + 1},
            {"zipURL", world.server.url("/templates.zip")},
            {"sha256",
             sha256(archive)}}.dump());
    });
    auto official = Workspace::AppAdapter::defaultTemplateDirectoryURL();
    // The default folder is not the world's own and may hold an earlier set. It is removed so that
    // the catalog seeds it anew; a failure, as when it is absent, is ignored.
    try {
        Foundation::FileManager::defaultManager().removeItem(official);
    } catch (const Foundation::Error&) {
    }
    TestRuntime::run([&]() -> Task<void> {
        // The world's own updater is not run here: the catalog gets the configuration, and the
        // requests to the server come from its side.
        auto catalog = Workspace::AppAdapter::make(official, folderIn(world.support, "Custom Templates"),
                                                   world.configuration);
        // Seeded from the shipped set, then cached.
        EXPECT_EQ(catalog->templateForBundleIdentifier("com.apple.Safari")->templateName, "Safari");
        EXPECT_EQ(catalog->templateForBundleIdentifier("com.example.Fresh"), std::nullopt);
        {
            // Set under the mutex, so the handler cannot look at the flag and then miss the
            // notification.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
        // Virtual time moves once the pass is over.
        co_await Concurrency::sleep(Concurrency::seconds(1));
        // A kept cache would still give Safari and no Fresh. Both answers change because the new
        // set replaced the folder and the cache was dropped.
        EXPECT_EQ(catalog->templateForBundleIdentifier("com.example.Fresh")->templateName, "Fresh");
        EXPECT_EQ(catalog->templateForBundleIdentifier("com.apple.Safari"), std::nullopt);
    });
    EXPECT_EQ(world.server.requestCount("/templates.zip"), 1u);
}

} // namespace AppTemplateUpdaterTests
