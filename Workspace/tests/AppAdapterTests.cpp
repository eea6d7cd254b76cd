/*
 * Exercises an adapter that loads, matches, saves and caches application templates kept as YAML
 * files. All tests but the last build a Catalog, put files into its official or custom folder,
 * call the adapter, and compare the returned templates, the error text, the folder or the log. The
 * adapter caches what it has read, so a file written by hand after a lookup shows only once a save
 * or an invalidation has dropped the cache. The last test looks at the default folders and the
 * shared adapter instead.
 */
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Templates/AppAdapterError.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace AppAdapterTests {

using namespace TemplateTesting;
using Foundation::URL;
using Workspace::AppAdapterError;
using Workspace::AppTemplate;
using Workspace::AppTemplateOperation;

namespace {

// A catalog on two fresh folders inside the home folder; it has no updater.
struct Catalog {
    // Members are initialised in this order: both folders need root, and the adapter needs both
    // folders.
    URL root = makeTestFolder("catalog");
    URL official = folderIn(root, "Official Templates");
    URL custom = folderIn(root, "Custom Templates");
    std::shared_ptr<Workspace::AppAdapter> adapter = Workspace::AppAdapter::make(official, custom);

    std::vector<std::string> names(const std::vector<AppTemplate>& templates) const {
        std::vector<std::string> result;
        for (const auto& loaded : templates) {
            result.push_back(loaded.templateName);
        }
        return result;
    }
};

// The default pattern and operations pass the save checks, so a test changes just the part it is
// about.
AppTemplate newTemplate(std::string name, std::vector<std::string> patterns = {"com.example.Editor"},
                        AppTemplateOperation launch = AppTemplateOperation::shell("open -b {{bundleId}}"),
                        AppTemplateOperation openNewWindow = AppTemplateOperation::commandN()) {
    AppTemplate made;
    made.templateName = std::move(name);
    made.bundleIds = std::move(patterns);
    made.launchApplicationOperation = std::move(launch);
    made.openNewWindowOperation = std::move(openNewWindow);
    return made;
}

// The text a failed save gives, or "" when it saves.
std::string saveFailure(Workspace::AppAdapter& adapter, const AppTemplate& made,
                        const std::optional<URL>& replaced = std::nullopt) {
    // Only AppAdapterError is turned into text; another exception leaves this function and fails
    // the test. A save that succeeds really writes a file.
    try {
        adapter.saveCustomTemplate(made, replaced);
        return {};
    } catch (const AppAdapterError& error) {
        return error.errorDescription();
    }
}

} // namespace

// The official folder gets three loadable files, four entries to pass over and two that fail to
// parse. The hidden file and the text file hold valid template text, so only their names can keep
// them out.
TEST(AppAdapter, LoadingSkipsHiddenFilesFoldersAndLinksAndWarnsOnceForEachBadFile) {
    Catalog catalog;
    auto alpha = writeFile(catalog.official, "Alpha.yaml", templateFor("com.example.Alpha"));
    writeFile(catalog.official, "Editor.YML", editorTemplate);
    // Just the last extension is cut off: My.Template.yaml gives the name My.Template.
    writeFile(catalog.official, "My.Template.yaml", templateFor("com.example.My"));
    writeFile(catalog.official, ".Hidden.yaml", templateFor("com.example.Hidden"));
    writeFile(catalog.official, "readme.txt", templateFor("com.example.Readme"));
    folderIn(catalog.official, "Folder.yaml");
    // If the link were followed, a fourth official template would show up. The assertion stops the
    // test when no link can be made, since its absence from the result would then prove nothing.
    ASSERT_EQ(
        ::symlink(alpha.path().c_str(), catalog.official.appendingPathComponent("Link.yaml").path().c_str()),
        0);
    // The bracket is not closed, so this is not valid YAML; the next file is valid YAML but a list
    // where a template needs named fields.
    auto bad = writeFile(catalog.official, "Bad.yaml", "bundleIds: [unclosed\n");
    auto list = writeFile(catalog.official, "List.yaml", "- a\n- b\n");
    writeFile(catalog.custom, "Mine.yml", templateFor("*"));

    auto collections = catalog.adapter->templateCollections();
    EXPECT_EQ(catalog.names(collections.official),
              (std::vector<std::string>{"Alpha", "Editor", "My.Template"}));
    EXPECT_EQ(catalog.names(collections.custom), std::vector<std::string>{"Mine"});
    EXPECT_EQ(collections.official[1].source, AppTemplate::Source::official);
    EXPECT_EQ(collections.official[1].fileURL->lastPathComponent(), "Editor.YML");
    EXPECT_EQ(collections.custom[0].source, AppTemplate::Source::custom);
    EXPECT_EQ(loggedLinesWith({"Application official template parse failed:", bad.path()}), 1u);
    EXPECT_EQ(loggedLinesWith({"Application official template parse failed:", list.path()}), 1u);
    // The folder's path followed by "/." would appear in a message about a dot file, so zero lines
    // means .Hidden.yaml caused no warning.
    EXPECT_EQ(loggedLinesWith({catalog.official.path() + "/."}), 0u);

    // A folder that cannot be listed gives nothing and says nothing.
    EXPECT_TRUE(Workspace::AppAdapter::loadTemplates(catalog.root.appendingPathComponent("missing", true),
                                                     AppTemplate::Source::custom)
                    .empty());
}

// An exact identifier scores above a regular expression, and among equal scores the earlier
// template wins: Alpha and Beta both hold com.example.Editor, and Alpha is found.
TEST(AppAdapter, MatchingScoresEveryPatternAndPrefersCustomTemplates) {
    Catalog catalog;
    writeFile(catalog.official, "Alpha.yaml", templateFor("com.example.Editor"));
    writeFile(catalog.official, "Beta.yaml", templateFor("com.example.Editor"));
    writeFile(catalog.official, "Gamma.yaml", templateFor("com.example.*"));
    writeFile(catalog.official, "Parens.yaml", templateFor("com.example.(Editor)"));
    // A pattern of this test's own, so that the log lines it causes are told apart from any other test's.
    auto broken = "com." + catalog.root.lastPathComponent() + ".[";
    // Seven findTemplate calls come before the log count below and six lines are expected, so one
    // lookup ends without trying this expression. Adding or removing a case in the table can
    // change that number.
    writeFile(catalog.official, "Broken.yaml", templateFor(broken));
    // An empty pattern list can be loaded, though saving one is refused. It matches no identifier,
    // which leaves the lookup by file further down as the way to find it.
    writeFile(catalog.official, "Unbound.yaml",
              "bundleIds: []\nlaunchApplication: {shell: x}\nopenNewWindow: commandN\n");
    auto& adapter = *catalog.adapter;

    struct Case {
        std::string identifier;
        std::optional<std::string> official;
    };
    // com.exampleXEditor finds Gamma and not Alpha, so a plain identifier is not tried as an
    // expression, where its dot would match the X. org.com.example.Editor shows that an expression
    // may match in the middle. com.example.(Editor) equals the pattern of Parens character for
    // character, so its exact score beats the earlier Gamma.
    for (const auto& test : std::vector<Case>{{"com.example.Editor", "Alpha"},
                                              {"com.exampleXEditor", "Gamma"},
                                              {"org.com.example.Editor", "Gamma"},
                                              {"com.example.(Editor)", "Parens"},
                                              {"org.example.Other", std::nullopt},
                                              {"", std::nullopt}}) {
        auto found = adapter.findTemplate(test.identifier, false);
        EXPECT_EQ(found ? std::optional(found->templateName) : std::nullopt, test.official)
            << test.identifier;
    }
    // com.example.Editor does not match in another case; the expression does.
    EXPECT_EQ(adapter.findTemplate("com.example.editor", false)->templateName, "Gamma");
    // The broken expression is logged at each lookup that reaches it and never matches.
    EXPECT_EQ(loggedLinesWith({"Invalid application template Bundle ID regular expression:", broken}),
              std::size_t{6});

    // A regular expression (score 1) loses to an exact identifier (score 2) even from a later template.
    auto regex = newTemplate("Alpha", {"com.example.*"});
    auto exact = newTemplate("Beta", {"com.example.Editor"});
    // The expression stands first in the list, so a search that took the first match without
    // comparing scores would return the wrong template here.
    EXPECT_EQ(Workspace::AppAdapter::firstMatchingTemplate({regex, exact}, "com.example.Editor"), exact);

    // A custom template that matches in any way wins over an official exact match; nothing matches nothing.
    writeFile(catalog.custom, "Any.yaml", templateFor("*"));
    // The lookups above have already loaded the catalog, and writing a file directly does not drop
    // the cache; without this call Any.yaml would stay unseen.
    adapter.invalidateTemplateCache();
    EXPECT_EQ(adapter.templateForBundleIdentifier("com.example.Editor")->templateName, "Any");
    EXPECT_EQ(adapter.templateForBundleIdentifier(""), std::nullopt);

    // A template without patterns is still found by its file, however the path is written.
    auto home = Foundation::FileManager::defaultManager().homeDirectoryForCurrentUser().path();
    auto file = catalog.official.appendingPathComponent("Unbound.yaml").path();
    // The substr calls below cut the home path off the front, so the file has to lie under it.
    // With home /Users/me, the path /Users/me/a.yaml gives ~/a.yaml and a.yaml.
    ASSERT_TRUE(file.starts_with(home + "/"));
    for (const auto& path : {file, "~" + file.substr(home.size()), file.substr(home.size() + 1),
                             catalog.official.path() + "/../Official Templates/Unbound.yaml"}) {
        auto found = adapter.templateForFile(path);
        EXPECT_EQ(found ? found->templateName : "", "Unbound") << path;
    }
    EXPECT_EQ(adapter.templateForFile("~/nowhere.yaml"), std::nullopt);
    EXPECT_EQ(adapter.templateForFile(file)->displayPath(), "~" + file.substr(home.size()));
    auto outside = newTemplate("Outside");
    // A file outside the home folder has no display path, and neither has a template without a
    // file.
    outside.fileURL = URL::fileURLWithPath("/etc/Outside.yaml", false);
    EXPECT_EQ(outside.displayPath(), std::nullopt);
    EXPECT_EQ(newTemplate("Unsaved").displayPath(), std::nullopt);
}

// The first broken rule gives the text, and the name is looked at before the patterns: a/b with no
// pattern reports the name.
TEST(AppAdapter, SavingChecksTheTemplateInOrderWithTheEditorsTexts) {
    const std::string invalidName = "Enter a valid template name without slashes, colons, or a leading dot.";
    const std::string noPatterns = "Enter at least one Bundle ID.";
    const std::string noCommand = "Enter a command for each script action.";
    struct Case {
        std::string label;
        AppTemplate made;
        std::string failure;
    };
    // The name is judged after trimming, so blanks and a line feed alone count as no name, while a
    // tab inside is refused. Of the three patterns in one case only the last fails to compile, and
    // the message quotes that one.
    const std::vector<Case> cases = {
        {"a leading dot", newTemplate(".Editor"), invalidName},
        {"a slash", newTemplate("a/b"), invalidName},
        {"a colon", newTemplate("a:b"), invalidName},
        {"a backslash", newTemplate("a\\b"), invalidName},
        {"a tab inside", newTemplate("a\tb"), invalidName},
        {"only spaces", newTemplate("  \n"), invalidName},
        {"the name before the patterns", newTemplate("a/b", {}), invalidName},
        {"no pattern", newTemplate("Editor", {}), noPatterns},
        {"an empty pattern", newTemplate("Editor", {"com.example.a", ""}), noPatterns},
        {"a pattern that does not compile",
         newTemplate("Editor", {"*", "com.example.(Editor)", "com.example.["}),
         "Invalid Bundle ID pattern: com.example.["},
        {"a blank launch script", newTemplate("Editor", {"*"}, AppTemplateOperation::shell(" \n\n  ")),
         noCommand},
        {"a launch that is no script", newTemplate("Editor", {"*"}, AppTemplateOperation::commandN()),
         noCommand},
        {"a blank new-window script",
         newTemplate("Editor", {"*"}, AppTemplateOperation::shell("x"),
                     AppTemplateOperation::appleScript(" ")),
         noCommand},
    };
    Catalog catalog;
    for (const auto& test : cases) {
        EXPECT_EQ(saveFailure(*catalog.adapter, test.made), test.failure) << test.label;
    }
    EXPECT_TRUE(namesIn(catalog.custom).empty());

    // Spaces around the name are trimmed; scripts are trimmed and end with one line feed; empty capture and
    // resolution scripts are kept as they are.
    auto made = newTemplate("  Editor \n", {"com.example.Editor"},
                            AppTemplateOperation::shell("\n  open -b {{bundleId}}  \n\n"),
                            AppTemplateOperation::reuseExisting());
    // A capture script may be blank where a launch script may not; the two spaces are saved as an
    // empty string, without a line feed.
    made.captureArguments = AppTemplateOperation::shell("  ");
    made.source = AppTemplate::Source::custom;
    auto saved = catalog.adapter->saveCustomTemplate(made);
    EXPECT_EQ(namesIn(catalog.custom), std::vector<std::string>{"Editor.yaml"});
    EXPECT_EQ(saved.fileURL, catalog.custom.appendingPathComponent("Editor.yaml", false));
    EXPECT_EQ(saved.source, AppTemplate::Source::custom);
    // The returned template keeps the name as it was passed in; only the file name is trimmed.
    // Loading the folder again gives Editor, because a loaded template is named after its file.
    EXPECT_EQ(saved.templateName, "  Editor \n");
    EXPECT_EQ(saved.launchApplicationOperation, AppTemplateOperation::shell("open -b {{bundleId}}\n"));
    EXPECT_EQ(saved.captureArguments, AppTemplateOperation::shell(""));
    auto loaded = catalog.adapter->templateCollections().custom;
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].templateName, "Editor");
    EXPECT_EQ(loaded[0].launchApplicationOperation, saved.launchApplicationOperation);
    EXPECT_EQ(loaded[0].openNewWindowOperation, AppTemplateOperation::reuseExisting());
    EXPECT_EQ(loaded[0].captureArguments, AppTemplateOperation::shell(""));
}

TEST(AppAdapter, DuplicatesEditsInPlaceAndNewFilesThatReplaceNothing) {
    Catalog catalog;
    auto& adapter = *catalog.adapter;
    // My Editor would be written to My Editor.yaml, a different path from this one, so only the
    // normalized key can reveal the clash.
    auto existing = writeFile(catalog.custom, "myeditor.yml", templateFor("com.example.Old"));
    // The key drops letter case and white space, at the ends and inside, including the no-break
    // space U+00A0.
    EXPECT_EQ(Workspace::AppAdapter::normalizedTemplateKey(" My\u00a0Editor\n"), "myeditor");
    EXPECT_EQ(Workspace::AppAdapter::normalizedTemplateKey("MY EDITOR"),
              Workspace::AppAdapter::normalizedTemplateKey("myeditor"));

    // A new template never takes an existing template's name, whatever its case, spaces or extension.
    const std::string duplicate = "A custom template with this name already exists. Choose another name.";
    EXPECT_EQ(saveFailure(adapter, newTemplate("My Editor")), duplicate);
    EXPECT_EQ(saveFailure(adapter, newTemplate("MYEDITOR")), duplicate);
    EXPECT_EQ(readFile(existing), templateFor("com.example.Old"));

    // Editing rewrites the edited file in place, under its own name, whatever the new name.
    auto edited = adapter.saveCustomTemplate(newTemplate("My Editor", {"com.example.New"}), existing);
    EXPECT_EQ(edited.fileURL, existing);
    EXPECT_EQ(namesIn(catalog.custom), std::vector<std::string>{"myeditor.yml"});
    EXPECT_NE(readFile(existing).find("com.example.New"), std::string::npos);
    // The new name does not become a file name, so a later load still calls the template myeditor.
    adapter.saveCustomTemplate(newTemplate("Renamed", {"com.example.Renamed"}), existing);
    EXPECT_EQ(namesIn(catalog.custom), std::vector<std::string>{"myeditor.yml"});

    // An edit may not name a file outside the custom folder; it fails after every other check.
    auto official = writeFile(catalog.official, "Official.yaml", templateFor("com.example.Official"));
    EXPECT_EQ(saveFailure(adapter, newTemplate("Official", {}), official), "Enter at least one Bundle ID.");
    // The name Official is valid; the refused file URL is reported with the same text as a bad
    // name.
    EXPECT_EQ(saveFailure(adapter, newTemplate("Official"), official),
              "Enter a valid template name without slashes, colons, or a leading dot.");
    EXPECT_EQ(readFile(official), templateFor("com.example.Official"));
}

TEST(AppAdapter, TheCacheHoldsUntilASaveOrAnInvalidationDropsIt) {
    Catalog catalog;
    auto& adapter = *catalog.adapter;
    // This first call fills the cache with an empty custom list, which the checks below depend on.
    EXPECT_TRUE(adapter.templateCollections().custom.empty());
    // A file written behind the catalog's back is seen only after the cache is dropped.
    writeFile(catalog.custom, "Hand.yaml", templateFor("com.example.Hand"));
    EXPECT_EQ(adapter.templateForBundleIdentifier("com.example.Hand"), std::nullopt);
    auto before = adapter.templateForBundleIdentifier("com.example.Saved");
    // Saving drops the cached lists, so the next load finds Hand.yaml too and not just the file
    // saved here.
    adapter.saveCustomTemplate(newTemplate("Saved", {"com.example.Saved"}));
    EXPECT_EQ(before, std::nullopt);
    auto custom = adapter.templateCollections().custom;
    ASSERT_EQ(custom.size(), 2u);
    EXPECT_EQ(custom[0].templateName, "Hand");
    EXPECT_EQ(custom[1].templateName, "Saved");
    EXPECT_EQ(custom[1].source, AppTemplate::Source::custom);
    EXPECT_EQ(adapter.templateUpdater(), nullptr);
}

TEST(AppAdapter, DefaultFoldersAndTheSharedCatalogsUpdater) {
    auto& files = Foundation::FileManager::defaultManager();
    auto support = files
                       .urls(Foundation::SearchPathDirectory::applicationSupportDirectory,
                             Foundation::SearchPathDomainMask::userDomainMask)
                       .front();
    EXPECT_EQ(Workspace::AppAdapter::defaultTemplateDirectoryURL(),
              support.appendingPathComponent("Deskloom/Official Templates", true));
    EXPECT_EQ(Workspace::AppAdapter::defaultCustomTemplateDirectoryURL(),
              support.appendingPathComponent("Deskloom/Custom Templates", true));
    EXPECT_TRUE(files.isDirectory(Workspace::AppAdapter::defaultCustomTemplateDirectoryURL()));
    // Only the catalog on the default official folder seeds it and has an updater.
    EXPECT_NE(Workspace::AppAdapter::shared().templateUpdater(), nullptr);
    // This has to follow the shared() call above, which makes the catalog that seeds the folder;
    // asked earlier, the folder might still be empty.
    EXPECT_FALSE(
        Workspace::AppTemplateUpdater::templateFiles(Workspace::AppAdapter::defaultTemplateDirectoryURL())
            .empty());
}

} // namespace AppAdapterTests
