#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/tests/FileSizeLimit.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"
#include "Workspace/tests/StashTesting.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace StashedWorkspaceTests {

using namespace WorkspaceTesting;
using nlohmann::json;

namespace {

StashedWorkspace stashOf(WorkspaceProfile profile, std::string note = "Back after lunch") {
    return StashedWorkspace{std::move(profile), std::move(note), Foundation::Date{5000.5}};
}

std::string contents(const Foundation::URL& url) { return Foundation::Data::contentsOf(url).toString(); }

void write(const Foundation::URL& url, const std::string& text) { std::ofstream(url.path()) << text; }

// A file that exists and that nobody, root included, can remove or replace.
const Foundation::URL unremovable = Foundation::URL::fileURLWithPath("/proc/self/status");

// While it lives, the file of the profiles' defaults suite cannot be written: a folder stands in its place.
class UnwritableProfilesSuite {
public:
    UnwritableProfilesSuite() {
        if (std::filesystem::exists(file_)) {
            std::filesystem::rename(file_, aside_);
        }
        std::filesystem::create_directory(file_);
    }
    ~UnwritableProfilesSuite() {
        std::filesystem::remove_all(file_);
        if (std::filesystem::exists(aside_)) {
            std::filesystem::rename(aside_, file_);
        }
    }
    UnwritableProfilesSuite(const UnwritableProfilesSuite&) = delete;
    UnwritableProfilesSuite& operator=(const UnwritableProfilesSuite&) = delete;

private:
    std::filesystem::path file_ = std::filesystem::path(Foundation::DefaultsDomain::folderPath()) /
                                  (Foundation::DefaultsDomain::fileName(WorkspaceStore::suiteName) + ".json");
    std::filesystem::path aside_ = file_.string() + ".aside";
};

} // namespace

TEST(StashedWorkspace, FileLocation) {
    auto support = Foundation::URL::fileURLWithPath("/support", true);
    struct Case {
        std::string storeName;
        std::optional<std::string> bundleIdentifier;
        std::optional<Foundation::URL> applicationSupport;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"Default", "com.quorvane.Deskloom", support, "/support/com.quorvane.Deskloom/stashed-workspace.json"},
        {"Team/Left", "com.quorvane.Deskloom", support, "/support/com.quorvane.Deskloom/stashed-workspace-Team_Left.json"},
        {"Default", std::nullopt, support, "/support/Workspace/stashed-workspace.json"},
        {"Default", "", support, "/support/Workspace/stashed-workspace.json"},
        // No Application Support folder: no place, and never the temporary folder.
        {"Default", "id", std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        auto url = WorkspaceStore::stashFileURL(test.storeName, test.bundleIdentifier, test.applicationSupport);
        EXPECT_EQ(url ? std::optional(url->path()) : std::nullopt, test.path);
    }
    auto applicationSupport = Foundation::FileManager::defaultManager().urls(
        Foundation::SearchPathDirectory::applicationSupportDirectory, Foundation::SearchPathDomainMask::userDomainMask);
    EXPECT_EQ(WorkspaceStore::stashFileURL("Default").value().path(),
              applicationSupport.front().appendingPathComponent("com.quorvane.Deskloom/stashed-workspace.json").path());
}

TEST(StashedWorkspace, SuggestedProfileName) {
    auto noApps = emptyProfile();
    struct Case {
        std::string note;
        std::string name;
    };
    const Case cases[] = {
        {"Quarterly report\nsecond line", "Quarterly re"},
        {"\n  \n  Taxes  \nrest", "Taxes"},
        {"Paperwork   and more", "Paperwork"}, // the cut leaves blanks at the end, which go
        {"😀😀😀😀😀😀😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀😀😀😀😀😀"},
        {"   \n\t ", "Stashed Workspace"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(stashOf(noApps, test.note).suggestedProfileName(), test.name) << test.note;
    }
    auto browser = window("com.apple.Safari");
    auto editor = window("com.apple.Terminal");
    auto classified = stashOf(profileWithWindows("P", {browser, browser, editor}), "");
    auto expected = WindowTools::AppClassifier::classify({browser.appInfo, browser.appInfo, editor.appInfo});
    ASSERT_TRUE(expected);
    EXPECT_EQ(classified.suggestedProfileName(), WindowTools::AppClassifier::localizedName(*expected));
}

using StashedWorkspaceStore = StoreTest;

TEST_F(StashedWorkspaceStore, RoundTripThroughTheFile) {
    auto store = makeStore();
    EXPECT_TRUE(store->hasLoadedStashedWorkspace());
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    int changes = 0;
    auto subscription = store->stashedWorkspaceDidChange().sink([&] { ++changes; });

    auto stash = stashOf(profileWithWindows("Stashed", {window("com.example.a")}));
    store->setStashedWorkspace(stash);
    EXPECT_EQ(changes, 1);
    auto text = contents(stashURL);
    EXPECT_NE(text.find("\n  \"note\""), std::string::npos); // indented
    EXPECT_LT(text.find("\"note\""), text.find("\"profile\""));
    EXPECT_LT(text.find("\"profile\""), text.find("\"stashedAt\""));
    EXPECT_EQ(json::parse(text)["stashedAt"], 5000.5);
    EXPECT_LT(text.find("\"bindings\""), text.find("\"id\"")); // sorted inside the profile as well

    // A new store reads what the old one wrote.
    EXPECT_EQ(makeStore()->stashedWorkspace(), stash);

    // The same stash again is written and sent, but views hear of nothing.
    int viewChanges = 0;
    Observation::withObservationTracking([&] { (void)store->stashedWorkspace(); }, [&] { ++viewChanges; });
    store->setStashedWorkspace(stash);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(viewChanges, 0);

    store->updateStashNote(stash.note);
    EXPECT_EQ(changes, 2);
    store->updateStashNote("Changed");
    EXPECT_EQ(json::parse(contents(stashURL))["note"], "Changed");

    auto edited = stash.profile;
    edited.shortcut = KeyboardShortcuts::Shortcut{1, 2};
    store->updateStashedProfile(edited); // only a shortcut: no change
    EXPECT_EQ(changes, 3);

    store->clearStash();
    EXPECT_FALSE(Foundation::FileManager::defaultManager().fileExists(stashURL));
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    store->clearStash(); // no file: nothing on disk, but still sent
    EXPECT_EQ(changes, 5);
}

TEST_F(StashedWorkspaceStore, AnUnreadableFileGivesNoStashAndStays) {
    const std::string cases[] = {
        "{not json",
        R"({"profile": {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "P", "recordedAt": 1}, "stashedAt": 1})",
        R"({"profile": {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "P", "recordedAt": 1}, "note": "n"})",
        R"({"note": "n", "stashedAt": 1})",
        R"({"profile": {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "P", "recordedAt": 1}, "note": 4, "stashedAt": 1})",
    };
    for (const auto& text : cases) {
        write(stashURL, text);
        long before = logged("Failed to load stashed workspace from disk");
        auto store = makeStore();
        EXPECT_EQ(store->stashedWorkspace(), std::nullopt) << text;
        EXPECT_EQ(logged("Failed to load stashed workspace from disk"), before + 1);
        EXPECT_EQ(contents(stashURL), text);
    }
    // Unknown members are ignored.
    write(stashURL, R"({"profile": {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "P", "recordedAt": 1},
                        "note": "n", "stashedAt": 1, "extra": true})");
    EXPECT_EQ(makeStore()->stashedWorkspace()->note, "n");
}

TEST_F(StashedWorkspaceStore, AFailedWriteChangesNothingAndIsReported) {
    auto store = makeStore();
    auto stash = stashOf(emptyProfile("Kept"));
    store->setStashedWorkspace(stash);

    // The folder cannot be made: its parent is a file.
    auto blocker = makeTestFolder("blocked").appendingPathComponent("file");
    write(blocker, "x");
    stashURL = blocker.appendingPathComponent("stash.json");
    auto blocked = makeStore();
    blocked->applyStashedWorkspace(stash);
    int changes = 0;
    auto subscription = blocked->stashedWorkspaceDidChange().sink([&] { ++changes; });
    long before = logged("Failed to persist stashed workspace to disk");
    EXPECT_ANY_THROW(blocked->updateStashNote("New note"));
    EXPECT_ANY_THROW(blocked->writeStashedWorkspaceToDisk(stash));
    EXPECT_EQ(logged("Failed to persist stashed workspace to disk"), before + 1); // the direct call logs nothing
    EXPECT_EQ(blocked->stashedWorkspace(), stash);
    EXPECT_EQ(changes, 0);
}

// Clearing a stash whose file stays would bring it back at the next launch; saving it as a profile then would make
// the same profile twice. Both report the failure and leave memory and file as they are.
TEST_F(StashedWorkspaceStore, AStashWhoseFileCannotBeRemovedStays) {
    stashURL = unremovable;
    auto store = makeStore();
    auto stash = stashOf(profileWithWindows("Stashed", {window("com.example.a")}));
    store->applyStashedWorkspace(stash);

    EXPECT_ANY_THROW(store->clearStash());
    EXPECT_EQ(store->stashedWorkspace(), stash);
    EXPECT_ANY_THROW(store->saveStashAsProfile());
    EXPECT_TRUE(store->profiles().empty());
    EXPECT_EQ(store->stashedWorkspace(), stash);
}

TEST_F(StashedWorkspaceStore, SavingTheStashAsAProfileMovesItsWindows) {
    onTheVirtualClock([&] {
        auto store = makeStore();
        EXPECT_EQ(store->saveStashAsProfile(), std::nullopt);

        auto first = window("com.example.a");
        auto second = window("com.example.b");
        auto stashed = profileWithWindows("Stashed", {first, second});
        stashed.sfsymbol = "star";
        stashed.restoreOnDisplayConnection = "DISPLAY-A";
        stashed.needsRerecord = true;
        store->setProfiles({emptyProfile("Existing")});
        store->setStashedWorkspace(stashOf(stashed, "Evening\nnotes"));
        registry->replaceWindowIDs(stashed.id, {{first.uuid, 11}, {second.uuid, 12}});

        // A changed copy of the same profile keeps the mappings of the windows it still has.
        auto fewer = stashed;
        fewer.bindings[0].windows = {first};
        store->updateStashedProfile(fewer);
        EXPECT_EQ(registry->windowIDs(stashed.id), (std::map<Foundation::UUID, CGWindowID>{{first.uuid, 11}}));

        auto saved = store->saveStashAsProfile();
        ASSERT_TRUE(saved);
        EXPECT_NE(saved->id, stashed.id);
        EXPECT_EQ(saved->name, "Evening");
        EXPECT_EQ(saved->recordedAt.value(), Foundation::Date{5000.5});
        EXPECT_EQ(saved->bindings, fewer.bindings);
        EXPECT_TRUE(saved->needsRerecord);
        EXPECT_EQ(saved->sfsymbol, std::nullopt);
        EXPECT_EQ(saved->restoreOnDisplayConnection, std::nullopt);
        ASSERT_EQ(store->profiles().size(), 2u);
        EXPECT_EQ(store->profiles()[1], *saved);
        EXPECT_EQ(registry->windowIDs(saved->id), (std::map<Foundation::UUID, CGWindowID>{{first.uuid, 11}}));
        EXPECT_TRUE(registry->windowIDs(stashed.id).empty());
        EXPECT_FALSE(Foundation::FileManager::defaultManager().fileExists(stashURL));
        EXPECT_EQ(store->stashedWorkspace(), std::nullopt);

        // A stash of another profile replaces this one's windows altogether.
        store->setStashedWorkspace(stashOf(stashed));
        registry->replaceWindowIDs(stashed.id, {{first.uuid, 11}});
        store->setStashedWorkspace(stashOf(emptyProfile("Other")));
        EXPECT_TRUE(registry->windowIDs(stashed.id).empty());
    });
}

// "Save as workspace" from the store, as the controller calls it, inside one step of the virtual clock, where the
// store's own delayed save cannot run: the list holding the new workspace is in storage before the stash file goes,
// so no moment leaves neither. A list that cannot be stored keeps the stash, without the new workspace.
TEST_F(StashedWorkspaceStore, TheStashFileGoesOnlyOnceTheNewWorkspaceIsStored) {
    auto& files = Foundation::FileManager::defaultManager();
    onTheVirtualClock([&] {
        auto store = makeStore();
        store->setProfiles({emptyProfile("Existing")});
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        store->setStashedWorkspace(stashOf(profileWithWindows("Stashed", {window("com.example.a")}), "Evening"));

        auto saved = store->saveStashAsProfile();
        ASSERT_TRUE(saved);
        EXPECT_FALSE(files.fileExists(stashURL));
        auto onDisk = stored();
        ASSERT_TRUE(onDisk);
        ASSERT_EQ(onDisk->size(), 2u);
        EXPECT_EQ(onDisk->back()["id"], json(saved->id));

        store->setStashedWorkspace(stashOf(profileWithWindows("Later", {window("com.example.b")}), "Night"));
        {
            UnwritableProfilesSuite unwritable;
            EXPECT_ANY_THROW(store->saveStashAsProfile());
        }
        EXPECT_TRUE(files.fileExists(stashURL));
        EXPECT_TRUE(store->stashedWorkspace().has_value());
        EXPECT_EQ(store->profiles().size(), 2u);
    });
    // What the next launch reads: the workspace saved, and the stash that could not become one.
    auto next = makeStore();
    ASSERT_EQ(next->profiles().size(), 2u);
    EXPECT_EQ(next->profiles()[1].name, "Evening");
    ASSERT_TRUE(next->stashedWorkspace());
    EXPECT_EQ(next->stashedWorkspace()->note, "Night");
}

// While damaged stored profiles cannot be copied, a profile made from the stash could not be saved: the stash stays.
TEST_F(StashedWorkspaceStore, TheStashStaysWhileProfilesCannotBeSaved) {
    makeStore()->setStashedWorkspace(stashOf(emptyProfile("Stashed")));
    // Larger than the limit below, so no copy of it can be kept meanwhile.
    store("[" + std::string(2 << 20, ' ') + "{");
    {
        FileSizeLimit limit(3 << 19);
        auto store = makeStore();
        EXPECT_ANY_THROW(store->saveStashAsProfile());
        EXPECT_TRUE(Foundation::FileManager::defaultManager().fileExists(stashURL));
        EXPECT_TRUE(store->stashedWorkspace().has_value());
        EXPECT_TRUE(store->profiles().empty());
    }
    // Large: the suite's later writes in this process need not carry it.
    suite()->removeObject(key());
}

// With no Application Support folder the stash has no lasting place: the store reads none and says so in the log, and
// a stash is refused with that error instead of going to a folder a restart may empty.
TEST_F(StashedWorkspaceStore, WithoutAnApplicationSupportFolderNothingPretendsToPersist) {
    auto bundle = "com.example.stash-" + Foundation::UUID().uuidString();
    auto temporaryFolder = Foundation::FileManager::defaultManager().temporaryDirectory().appendingPathComponent(bundle);
    auto before = logged("The stash has no place");
    auto store = WorkspaceStore::make(storeName, nullptr, registry, {}, std::vector<Foundation::URL>{}, bundle);
    EXPECT_FALSE(store->hasStashFilePlace());
    EXPECT_EQ(logged("The stash has no place"), before + 1);
    EXPECT_TRUE(store->hasLoadedStashedWorkspace());
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);

    const std::string missing = WorkspaceStore::missingStashPlaceError().what();
    try {
        store->setStashedWorkspace(stashOf(emptyProfile("Stashed")));
        ADD_FAILURE() << "stashed";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), missing);
    }
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    EXPECT_NO_THROW(store->clearStash());
    EXPECT_FALSE(std::filesystem::exists(temporaryFolder.path()));
}

// A stash file that gives no stash at all leaves the panel without its stash: the user hears of it as soon as it is
// read, with where its file was copied; the file itself stays until the next stash is written over it.
TEST_F(StashedWorkspaceStore, AnUnreadableFileIsCopiedAndToldOfWhenItIsRead) {
    write(stashURL, "{not json");
    auto store = makeStore();
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    auto backup = store->unreadableStashBackupURL();
    EXPECT_EQ(contents(backup), "{not json");
    EXPECT_EQ(contents(stashURL), "{not json");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("could not be read"), std::string::npos);
    EXPECT_NE(alerts[0].find(backup.path()), std::string::npos);

    store->setStashedWorkspace(stashOf(emptyProfile("New")));
    EXPECT_EQ(store->stashedWorkspace()->profile.name, "New");
    EXPECT_EQ(contents(backup), "{not json");
    EXPECT_EQ(alerts.size(), 1u);
}

// A stash file read without some of its entries, or not at all, is copied beside it before it is first written over
// or removed, with one message naming the copy; a later copy of other contents takes a new name.
TEST_F(StashedWorkspaceStore, ADamagedFileIsCopiedBeforeItIsWrittenOver) {
    auto profile = profileWithWindows("Stashed", {window("com.example.a"), window("com.example.b")});
    auto entry = json::parse(Foundation::JSONEncoder().encodeToString(stashOf(profile)));
    entry["profile"]["bindings"][0]["windows"][1] = nullptr;
    const std::string damaged = entry.dump();
    write(stashURL, damaged);

    auto store = makeStore();
    auto read = store->stashedWorkspace();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->profile.bindings[0].windows.size(), 1u);
    auto backup = store->unreadableStashBackupURL();
    EXPECT_EQ(backup.path(), stashURL.path() + ".unreadable-backup");
    auto& files = Foundation::FileManager::defaultManager();
    EXPECT_FALSE(files.fileExists(backup));
    EXPECT_TRUE(alerts.empty());

    store->updateStashNote("Changed");
    EXPECT_EQ(contents(backup), damaged);
    EXPECT_EQ(json::parse(contents(stashURL))["note"], "Changed");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(backup.path()), std::string::npos);
    store->updateStashNote("Changed again");
    EXPECT_EQ(alerts.size(), 1u);

    // A file that cannot be read at all is copied when it is read, and the first copy stays.
    write(stashURL, "{not json");
    store->reloadStashedWorkspace();
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    EXPECT_EQ(contents(Foundation::URL::fileURLWithPath(backup.path() + "-2")), "{not json");
    EXPECT_EQ(alerts.size(), 2u);
    store->setStashedWorkspace(stashOf(emptyProfile("New")));
    EXPECT_EQ(contents(backup), damaged);
    EXPECT_EQ(alerts.size(), 2u);

    // A file read in full is written over without a copy.
    makeStore()->clearStash();
    EXPECT_FALSE(files.fileExists(stashURL));
    EXPECT_FALSE(files.fileExists(Foundation::URL::fileURLWithPath(backup.path() + "-3")));
    EXPECT_EQ(alerts.size(), 2u);
}

// What a resume would bring back: placed layouts' windows, and desktops as a restore of the mode takes them.
TEST(StashedWorkspace, CountsAndSummaryInBothModes) {
    using StashTesting::addStashDesktop;
    auto profile = emptyProfile("Stash");
    addStashDesktop(profile, "DISPLAY-A", false, 2);  // counts in both modes
    addStashDesktop(profile, "DISPLAY-A", false, 0);  // an empty layout: only in full mode
    addStashDesktop(profile, "DISPLAY-A");            // unassigned: only in full mode
    addStashDesktop(profile, "DISPLAY-B", true, 1);   // full screen with its window: both modes
    addStashDesktop(profile, "DISPLAY-B", true, 0);   // full screen without windows: never
    addStashDesktop(profile, "DISPLAY-B", true);      // full screen unassigned: never
    // A layout with windows but no desktop adds nothing.
    profile.bindings.push_back(layout(display("DISPLAY-A"), {window("com.example.loose")}));

    struct Case {
        WorkspaceRestoreMode mode;
        std::int64_t desktops;
        std::string summary;
    };
    const Case cases[] = {{WorkspaceRestoreMode::partial, 2, "3 windows, 2 desktops"},
                          {WorkspaceRestoreMode::full, 4, "3 windows, 4 desktops"}};
    for (const auto& test : cases) {
        profile.restoreMode = test.mode;
        auto stash = stashOf(profile);
        EXPECT_EQ(stash.windowCount(), 3);
        EXPECT_EQ(stash.desktopCount(), test.desktops);
        EXPECT_EQ(stash.summaryText(), test.summary);
    }

    auto single = emptyProfile("Single");
    addStashDesktop(single, "DISPLAY-A", false, 1);
    EXPECT_EQ(stashOf(single).summaryText(), "1 window, 1 desktop");
    EXPECT_EQ(stashOf(emptyProfile()).summaryText(), "0 windows, 0 desktops");
}

TEST(StashedWorkspace, NoteLinesAndTrimming) {
    struct Case {
        std::string note;
        std::optional<std::string> firstLine;
        std::string trimmed;
    };
    const Case cases[] = {
        {"\n   \n\t\n", std::nullopt, ""},
        {"\n \n   Third line   \nmore", "Third line", "Third line   \nmore"},
        {"  one  ", "one", "one"},
    };
    for (const auto& test : cases) {
        auto stash = stashOf(emptyProfile(), test.note);
        EXPECT_EQ(stash.noteFirstLine(), test.firstLine) << test.note;
        EXPECT_EQ(stash.trimmedNote(), test.trimmed) << test.note;
    }
}

TEST(StashedWorkspace, DecodesInEitherKeyOrderAndNeedsEveryKey) {
    auto stash = stashOf(profileWithWindows("Stashed", {window("com.example.a")}), "Note");
    auto written = json::parse(Foundation::JSONEncoder().encodeToString(stash));
    auto profileText = written["profile"].dump();
    for (const auto& text : {R"({"note": "Note", "stashedAt": 5000.5, "profile": )" + profileText + "}",
                             R"({"stashedAt": 5000.5, "profile": )" + profileText + R"(, "note": "Note"})"}) {
        auto read = decoded<StashedWorkspace>(text);
        EXPECT_EQ(read, stash);
        EXPECT_EQ(std::hash<StashedWorkspace>{}(read), std::hash<StashedWorkspace>{}(stash));
    }
    auto withoutNote = written;
    withoutNote.erase("note");
    EXPECT_THROW(decoded<StashedWorkspace>(withoutNote), Foundation::DecodingError);
}

} // namespace StashedWorkspaceTests
