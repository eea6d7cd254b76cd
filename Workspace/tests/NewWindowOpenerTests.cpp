#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Processes/PIDApplicationCache.hpp"
#include "WindowTools/tests/AccessibleMac.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Restore/NewWindowOpener.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/LaunchTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>


namespace NewWindowOpenerTests {

using namespace LaunchTesting;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Workspace::AppOpenNewWindowError;
using Workspace::AXWindowSnapshot;
using Workspace::WorkspaceLaunchedWindow;
using Workspace::WorkspaceRestoreError;

class NewWindowOpener : public ServedMachine {
protected:
    explicit NewWindowOpener(const char* world = launchWorld) : ServedMachine(world) { resetSharedLookups(); }
    ~NewWindowOpener() override {
        Workspace::AppAdapter::shared().setTemplateCollections({});
        resetSharedLookups();
    }

    static void resetSharedLookups() {
        Workspace::AXWindowElementLookup::resetSharedForTesting();
        EXPECT_TRUE(WindowToolsTesting::threadsEnded(WindowTools::WorkerThreadManager::shared()->resetForTesting()));
        auto cache = WindowTools::PIDApplicationCache::shared();
        cache->runningApplicationCache.removeAll();
        cache->executableURLCache.removeAll();
        cache->pidBundleIdentifierCache.removeAll();
    }

    std::optional<std::string> titleOf(Simulator::WindowID id) const {
        for (const auto& shown : machine->windowsFrontToBack()) {
            if (shown.id == id) {
                return shown.title;
            }
        }
        return std::nullopt;
    }
    std::vector<Simulator::WindowID> windowsOf(Simulator::PID pid) const {
        std::vector<Simulator::WindowID> windows;
        for (const auto& shown : machine->windowsFrontToBack()) {
            if (shown.owner == pid && shown.level == kCGNormalWindowLevel) {
                windows.push_back(shown.id);
            }
        }
        return windows;
    }
    Foundation::URL installed(const std::string& bundleIdentifier) const {
        return *machine->applicationURL(bundleIdentifier);
    }
    AXWindowSnapshot saved(const std::string& bundleIdentifier, std::optional<Foundation::URL> bundleURL,
                           std::vector<std::string> arguments = {}) const {
        AXWindowSnapshot window;
        window.appInfo.bundleIdentifier = bundleIdentifier;
        window.appInfo.localizedName = bundleIdentifier == "com.example.viewer" ? "Viewer" : "Editor";
        window.appInfo.bundleURL = std::move(bundleURL);
        window.openArgs.enableArg = !arguments.empty();
        window.openArgs.args = std::move(arguments);
        return window;
    }
};

TEST_F(NewWindowOpener, ARunningApplicationCountsOnlyWithAWindowServerWindow) {
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto editorURL = installed("com.example.editor");
    auto dotted = Foundation::URL::fileURLWithPath(editorURL.path() + "/../" + editorURL.lastPathComponent(), true);
    // A copy of the editor where it was installed before it moved: it is still there, but not what runs.
    auto previousURL = machine->root().appendingPathComponent("Previous/Editor.app", true);
    std::filesystem::create_directories(std::filesystem::path(previousURL.path()) / "Contents");
    std::filesystem::copy_file(std::filesystem::path(editorURL.path()) / "Contents" / "Info.json",
                               std::filesystem::path(previousURL.path()) / "Contents" / "Info.json");
    // An application without a bundle, known by its stable identifier.
    Simulator::ProcessSpec tool;
    tool.name = "Tool";
    tool.executablePath = "/usr/local/bin/tool";
    tool.isApplication = true;
    tool.activationPolicy = Simulator::ActivationPolicy::regular;
    tool.bundleIdentifier = "com.example.viewer";
    tool.connectToWindowServer = true;
    struct Case {
        const char* name;
        AXWindowSnapshot window;
        bool found;
    };
    const Case cases[] = {
        {"the saved bundle", saved("com.example.editor", editorURL), true},
        {"a bundle path with . and ..", saved("", dotted), true},
        {"a vanished bundle looked up by identifier",
         saved("com.example.editor", Foundation::URL::fileURLWithPath("/nowhere/Editor.app", true)), true},
        {"no bundle, by identifier", saved("com.example.editor", std::nullopt), true},
        {"a saved bundle that is not the running one, by identifier", saved("com.example.editor", previousURL), true},
        {"an application that is not running", saved("com.example.viewer", std::nullopt), false},
    };
    for (const auto& test : cases) {
        Workspace::NewWindowOpener opener(test.window);
        auto running = opener.findRunningApplication();
        EXPECT_EQ(running != nullptr, test.found) << test.name;
        if (running && test.found) {
            EXPECT_EQ(running->processIdentifier(), editor) << test.name;
        }
        EXPECT_EQ(opener.bundleIdentifier, test.window.appInfo.bundleIdentifier.empty() ? "com.example.editor"
                                                                                         : test.window.appInfo.bundleIdentifier)
            << test.name;
    }

    // A running launch without a bundle is matched by its stable identifier once it shows a window.
    auto toolPID = machine->startProcess(tool);
    Workspace::NewWindowOpener viewer(saved("com.example.viewer", std::nullopt));
    EXPECT_EQ(viewer.findRunningApplication(), nullptr);
    machine->createWindow(toolPID, Simulator::WindowSpec::titled("Tool", CGRectMake(0, 0, 300, 300)));
    auto byIdentifier = viewer.findRunningApplication();
    ASSERT_TRUE(byIdentifier);
    EXPECT_EQ(byIdentifier->processIdentifier(), toolPID);

    // Without its window, or after it ended, the editor is not running as far as opening goes.
    Workspace::NewWindowOpener opener(saved("com.example.editor", editorURL));
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.owner == editor) {
            machine->closeWindow(window.id);
        }
    }
    EXPECT_EQ(opener.findRunningApplication(), nullptr);
    machine->createWindow(editor, Simulator::WindowSpec::titled("Back", CGRectMake(0, 0, 300, 300)));
    EXPECT_NE(opener.findRunningApplication(), nullptr);
    machine->killProcess(editor);
    EXPECT_EQ(opener.findRunningApplication(), nullptr);
}

TEST_F(NewWindowOpener, AnApplicationThatCannotBeFoundFailsBeforeAnythingRuns) {
    auto window = saved("com.example.gone", Foundation::URL::fileURLWithPath("/nowhere/Gone.app", true));
    window.appInfo.localizedName = "Gone";
    auto startedBefore = TemplateTesting::loggedLinesWith({"Workspace restore window started", "com.example.gone"});
    auto failedBefore = TemplateTesting::loggedLinesWith(
        {"Workspace restore window failed", "com.example.gone", "method: launchApplication", "Gone"});
    TestRuntime::run([&]() -> Task<void> {
        Workspace::NewWindowOpener opener(window);
        EXPECT_EQ(opener.applicationURL, std::nullopt);
        EXPECT_EQ(opener.findRunningApplication(), nullptr);
        int runs = 0;
        auto failing = failureOf([&] {
            return opener.performWindowOperation(Workspace::WorkspaceWindowLaunchMethod::launchApplication(),
                                                 [&]() -> Task<WorkspaceLaunchedWindow> {
                                                     ++runs;
                                                     co_return WorkspaceLaunchedWindow{};
                                                 });
        });
        auto error = co_await std::move(failing);
        const auto* missing = LiveCaptureTesting::restoreErrorCase<WorkspaceRestoreError::MissingBundleIdentifier>(error);
        CO_ASSERT_TRUE(missing != nullptr);
        EXPECT_EQ(*missing, (WorkspaceRestoreError::MissingBundleIdentifier{window.uuid, "Gone"}));
        EXPECT_EQ(runs, 0);
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith({"Workspace restore window started", "com.example.gone"})),
              startedBefore + 1);
    EXPECT_EQ((TemplateTesting::loggedLinesWith(
                  {"Workspace restore window failed", "com.example.gone", "method: launchApplication", "Gone"})),
              failedBefore + 1);
}

TEST_F(NewWindowOpener, ACancelledCallerRunsNothing) {
    auto window = saved("com.example.editor", installed("com.example.editor"));
    auto cancelledBefore = TemplateTesting::loggedLinesWith(
        {"Workspace restore window cancelled", window.uuid.uuidString(), "method: openNewWindow"});
    TestRuntime::run([&]() -> Task<void> {
        int runs = 0;
        auto task = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<WorkspaceLaunchedWindow> {
            try {
                co_await Concurrency::sleep(Concurrency::seconds(1));
            } catch (const Concurrency::CancellationError&) {
            }
            Workspace::NewWindowOpener opener(window);
            auto method = Workspace::WorkspaceWindowLaunchMethod::openNewWindow(Workspace::WLOpenNewWindow::Command{});
            auto performing = opener.performWindowOperation(method, [&]() -> Task<WorkspaceLaunchedWindow> {
                ++runs;
                co_return WorkspaceLaunchedWindow{};
            });
            co_return co_await std::move(performing);
        });
        task.cancel();
        auto waiting = failureOf([&]() -> Task<void> { co_await task.value(); });
        EXPECT_TRUE(isCancellation(co_await std::move(waiting)));
        EXPECT_EQ(runs, 0);
    });
    EXPECT_EQ((TemplateTesting::loggedLinesWith(
                  {"Workspace restore window cancelled", window.uuid.uuidString(), "method: openNewWindow"})),
              cancelledBefore + 1);
}

// Without a template the values become literals of the script's language, in one pass.
TEST_F(NewWindowOpener, TemplatelessPlaceholdersBecomeLiterals) {
    struct Case {
        const char* script;
        bool shell;
        std::vector<std::string> arguments;
        std::string app;
        std::string expected;
    };
    const Case cases[] = {
        {"targetArgs={{args}}", true, {"a b", "say \"hi\"", "$HOME `id` \\"}, "Editor",
         R"(targetArgs=("a b" "say \"hi\"" "\$HOME \`id\` \\"))"},
        {"targetArgs={{args}}", true, {}, "Editor", "targetArgs=()"},
        {"set l to {{args}}", false, {"a b", "say \"hi\"", "tab\tline\n$`"}, "Editor",
         R"(set l to {"a b", "say \"hi\"", "tab\tline\n$`"})"},
        {"set l to {{args}}", false, {}, "Editor", "set l to {}"},
        {"open -b {{bundleId}} -- {{arg}}", true, {"it's $(here)", "second"}, "Editor",
         R"(open -b 'com.example.viewer' -- 'it'\''s $(here)')"},
        {"open -b {{bundleId}} -- {{arg}}", true, {}, "Editor", "open -b 'com.example.viewer' -- "},
        {"tell application \"{{appName}}\" to {{pid}} {{windowInfo}} {{{arg}}}", false, {"x\"y"}, "My \"App\"",
         R"(tell application "My \"App\"" to {{pid}} {{windowInfo}} {x\"y})"},
        // A value is never scanned again.
        {"{{arg}}{{appName}}", true, {"{{appName}}"}, "A", "'{{appName}}''A'"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Workspace::NewWindowOpener::fillTemplatelessScript(test.script, test.shell, test.arguments,
                                                                     "com.example.viewer", test.app),
                  test.expected)
            << test.script;
    }
}

TEST_F(NewWindowOpener, OnlyAnAppleScriptIntegerReportsAWindow) {
    struct Case {
        const char* source;
        std::optional<CGWindowID> reported;
    };
    const Case cases[] = {
        {"return 4321", 4321}, {"return 0", std::nullopt}, {"return \"4321\"", std::nullopt},
        {"return {4321}", std::nullopt}, {"return missing value", std::nullopt},
    };
    TestRuntime::run([&]() -> Task<void> {
        Workspace::NewWindowOpener opener(saved("com.example.editor", installed("com.example.editor")));
        for (const auto& test : cases) {
            auto running = opener.runScript(Workspace::WLLaunchApplication::appleScript(test.source), std::nullopt);
            EXPECT_EQ(co_await std::move(running), test.reported) << test.source;
        }
        // A shell script reports what it prints.
        auto printing = opener.runScript(Workspace::WLLaunchApplication::shell("echo 77"), std::nullopt);
        EXPECT_EQ(co_await std::move(printing), std::optional<CGWindowID>(77));
    });
}

// The launch scripts resolve relative documents against the working folder, as `open` does.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(previous_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

struct Opened {
    std::optional<WorkspaceLaunchedWindow> window;
    std::exception_ptr error;
};

std::string failureText(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an unknown error";
    }
    return "no error";
}

template <class Operation> Opened openedBy(Operation operation) {
    return TestRuntime::run([&]() -> Task<Opened> {
        Opened opened;
        try {
            auto running = operation();
            opened.window = co_await std::move(running);
        } catch (...) {
            opened.error = std::current_exception();
        }
        co_return opened;
    });
}

// Without a launch script of its template, the application is launched through `open` with the saved
// arguments, all of them or the first by the policy; "--" makes an argument starting with "-" a document, and a
// launch that shows no window is a time-out.
TEST_F(NewWindowOpener, ALaunchOpensTheSavedDocumentsThroughOpenByThePolicy) {
    using Policy = Workspace::AppTemplate::ArgumentPolicy;
    for (const char* name : {"-x", "two words"}) {
        std::ofstream(temporary.url().appendingPathComponent(name).path()) << "saved";
    }
    ScopedWorkingFolder folder(temporary.url().path());
    struct Case {
        const char* name;
        std::optional<Policy> policy;
        std::set<std::string> documents;
    };
    const Case cases[] = {
        {"no template", std::nullopt, {"-x", "two words"}},
        {"many arguments", Policy::many, {"-x", "two words"}},
        {"one argument", Policy::one, {"-x"}},
        {"no arguments: the application shows no window", Policy::none, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<Workspace::AppTemplate> templates;
        if (test.policy) {
            Workspace::AppTemplate viewerTemplate;
            viewerTemplate.templateName = "Viewer";
            viewerTemplate.bundleIds = {"com.example.viewer"};
            viewerTemplate.argumentPolicy = *test.policy;
            templates.push_back(viewerTemplate);
        }
        Workspace::AppAdapter::shared().setTemplateCollections({templates, {}});
        auto window = saved("com.example.viewer", installed("com.example.viewer"), {"-x", "two words"});
        Workspace::NewWindowOpener opener(window);
        auto opened = openedBy([&] { return opener.launchApplication(); });

        auto viewer = machine->processForBundleIdentifier("com.example.viewer");
        ASSERT_TRUE(viewer.has_value()) << failureText(opened.error);
        std::set<std::string> titles;
        std::set<Simulator::WindowID> windows;
        for (const auto& shown : machine->windowsFrontToBack()) {
            if (shown.owner == *viewer) {
                titles.insert(shown.title);
                windows.insert(shown.id);
            }
        }
        EXPECT_EQ(titles, test.documents);
        if (test.documents.empty()) {
            EXPECT_EQ(launchError(opened.error), AppOpenNewWindowError::launchTimeout("com.example.viewer"));
        } else {
            ASSERT_TRUE(opened.window.has_value()) << failureText(opened.error);
            EXPECT_TRUE(windows.contains(opened.window->windowID));
            EXPECT_EQ(opened.window->pid, *viewer);
            EXPECT_EQ(opened.window->source, WorkspaceLaunchedWindow::Source::inventoryDifference);
        }
        machine->killProcess(*viewer);
    }
}

// The runtime opens the window in the running application with Command-N, or launches an application that has
// ended, and registers what it opened with the restore's source.
TEST_F(NewWindowOpener, TheRuntimeOpensInTheRunningApplicationOrLaunchesItAndRegistersTheWindow) {
    auto runtime = Workspace::WorkspaceSystemRuntime::makeShared();
    auto editor = *machine->processForBundleIdentifier("com.example.editor");
    auto window = saved("com.example.editor", installed("com.example.editor"));
    auto commandN = Workspace::AppTemplateOperation::commandN();
    auto openedBefore = TemplateTesting::loggedLinesWith(
        {"Workspace restore window completed", window.uuid.uuidString(), "method: openNewWindow"});
    TestRuntime::run([&]() -> Task<void> {
        auto capturing = runtime->prepareRestore();
        co_await std::move(capturing);
    });

    auto opened = openedBy([&] { return runtime->openWindowInRunningApplication(window, commandN); });
    ASSERT_TRUE(opened.window.has_value());
    EXPECT_EQ(opened.window->pid, editor);
    EXPECT_EQ(titleOf(opened.window->windowID), "Untitled");
    EXPECT_EQ((TemplateTesting::loggedLinesWith(
                  {"Workspace restore window completed", window.uuid.uuidString(), "method: openNewWindow"})),
              openedBefore + 1);
    auto registered = TestRuntime::run([&]() -> Task<std::optional<Workspace::AXLiveWindowSnapshot>> {
        auto reading = runtime->liveWindowSnapshot(opened.window->windowID);
        co_return co_await std::move(reading);
    });
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->title, "Untitled");

    // Ended: launched again, which shows its first window.
    machine->killProcess(editor);
    auto relaunched = openedBy([&] { return runtime->openWindowInRunningApplication(window, commandN); });
    ASSERT_TRUE(relaunched.window.has_value());
    auto launched = machine->processForBundleIdentifier("com.example.editor");
    ASSERT_TRUE(launched.has_value());
    EXPECT_NE(*launched, editor);
    EXPECT_EQ(relaunched.window->pid, *launched);
    auto again = TestRuntime::run([&]() -> Task<std::optional<Workspace::AXLiveWindowSnapshot>> {
        auto reading = runtime->liveWindowSnapshot(relaunched.window->windowID);
        co_return co_await std::move(reading);
    });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->title, "Doc");
}

// Opening a running application only reopens it: one that shows a window opens no other, so none is waited for;
// one without a window opens its new window, and where it has none that is no launch that timed out. Either way
// the restore is told which window cannot be opened, and why.
TEST_F(NewWindowOpener, ARunningApplicationIsReopenedAndOneGivingNoWindowIsNoTimedOutLaunch) {
    Simulator::ApplicationSpec plain;
    plain.bundleIdentifier = "com.example.plain";
    plain.name = "Plain";
    machine->installApplication(plain);
    machine->launchApplicationNow("com.example.plain");
    machine->launchApplicationNow("com.example.viewer");
    auto runtime = Workspace::WorkspaceSystemRuntime::makeShared();
    TestRuntime::run([&]() -> Task<void> {
        auto capturing = runtime->prepareRestore();
        co_await std::move(capturing);
    });
    auto notOpenable = [](const std::exception_ptr& error) -> std::optional<WorkspaceRestoreError::WindowNotOpenable> {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const WorkspaceRestoreError& failure) {
            if (const auto* found = failure.as<WorkspaceRestoreError::WindowNotOpenable>()) {
                return *found;
            }
        } catch (...) {
        }
        return std::nullopt;
    };

    auto editor = saved("com.example.editor", installed("com.example.editor"));
    editor.title = "Notes";
    auto start = Concurrency::ContinuousClock::now();
    auto shows = openedBy([&] { return runtime->openWindowForSnapshot(editor); });
    EXPECT_LT(Concurrency::ContinuousClock::now() - start, Workspace::NewWindowOpener::newWindowTimeout);
    auto refused = notOpenable(shows.error);
    ASSERT_TRUE(refused) << failureText(shows.error);
    EXPECT_EQ(WorkspaceRestoreError(*refused).description(),
              "Cannot open the window “Notes” of Editor: the application is running and has no template that opens "
              "a new window.");
    EXPECT_EQ(windowsOf(*machine->processForBundleIdentifier("com.example.editor")).size(), 1u);

    auto viewer = openedBy(
        [&] { return runtime->openWindowForSnapshot(saved("com.example.viewer", installed("com.example.viewer"))); });
    ASSERT_TRUE(viewer.window) << failureText(viewer.error);
    EXPECT_EQ(titleOf(viewer.window->windowID), "Untitled");

    auto withoutNewWindow = saved("com.example.plain", installed("com.example.plain"));
    auto none = openedBy([&] { return runtime->openWindowForSnapshot(withoutNewWindow); });
    EXPECT_FALSE(launchError(none.error)) << failureText(none.error);
    auto reopened = notOpenable(none.error);
    ASSERT_TRUE(reopened) << failureText(none.error);
    EXPECT_FALSE(reopened->asked);

    // Showing a window, asked with Command-N: none comes.
    machine->createWindow(*machine->processForBundleIdentifier("com.example.plain"),
                          Simulator::WindowSpec::titled("Plain", CGRectMake(100, 100, 400, 300)));
    auto commandN = openedBy([&] {
        return runtime->openWindowInRunningApplication(withoutNewWindow, Workspace::AppTemplateOperation::commandN());
    });
    EXPECT_FALSE(launchError(commandN.error)) << failureText(commandN.error);
    auto asked = notOpenable(commandN.error);
    ASSERT_TRUE(asked) << failureText(commandN.error);
    EXPECT_TRUE(asked->asked);
}

std::string defaultWorldText() {
    std::ifstream file(Simulator::World::defaultWorldURL().path());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The Mac that `scripts/run` starts, with every application a shipped template is made for.
class NewWindowOpenerOnTheDefaultWorld : public NewWindowOpener {
protected:
    NewWindowOpenerOnTheDefaultWorld() : NewWindowOpener(defaultWorldText().c_str()) {}
};

// Each shipped template does for its application what it does on a Mac: its launch, with the application not
// running, shows a window of it; its new-window operation, with the application running, opens one more (reusing
// a window opens none, by its meaning).
TEST_F(NewWindowOpenerOnTheDefaultWorld, EveryShippedTemplateLaunchesItsApplicationAndOpensANewWindow) {
    auto shipped = Workspace::WorkspaceResourceBundle::module();
    ASSERT_TRUE(shipped);
    auto folder = shipped->url("default-templates", "");
    ASSERT_TRUE(folder);
    auto templates = Workspace::AppAdapter::loadTemplates(*folder, Workspace::AppTemplate::Source::official);
    ASSERT_EQ(templates.size(), TemplateTesting::namesIn(*folder).size());
    Workspace::AppAdapter::shared().setTemplateCollections({templates, {}});
    auto document = temporary.url().appendingPathComponent("Project.swift");
    std::ofstream(document.path()) << "saved";
    auto runtime = Workspace::WorkspaceSystemRuntime::makeShared();
    TestRuntime::run([&]() -> Task<void> {
        auto capturing = runtime->prepareRestore();
        co_await std::move(capturing);
    });

    for (const auto& appTemplate : templates) {
        SCOPED_TRACE(appTemplate.templateName);
        ASSERT_FALSE(appTemplate.bundleIds.empty());
        const auto& bundleIdentifier = appTemplate.bundleIds.front();
        auto bundle = machine->applicationURL(bundleIdentifier);
        ASSERT_TRUE(bundle) << bundleIdentifier << " is not installed";
        // Finder runs on every Mac, here without a window: its launch is a reopen. Any other is launched anew.
        if (auto running = machine->processForBundleIdentifier(bundleIdentifier);
            running && bundleIdentifier != "com.apple.finder") {
            machine->killProcess(*running);
        }
        std::vector<std::string> arguments;
        switch (appTemplate.argumentPolicy) {
        case Workspace::AppTemplate::ArgumentPolicy::none: break;
        case Workspace::AppTemplate::ArgumentPolicy::one: arguments = {document.path()}; break;
        case Workspace::AppTemplate::ArgumentPolicy::many: arguments = {"https://example.com/"}; break;
        }
        auto window = saved(bundleIdentifier, bundle, arguments);
        window.appInfo.localizedName = appTemplate.templateName;

        Workspace::NewWindowOpener opener(window);
        auto launched = openedBy([&] { return opener.launchApplication(); });
        if (!launched.window) {
            ADD_FAILURE() << "launch: " << failureText(launched.error);
            continue;
        }
        auto pid = machine->processForBundleIdentifier(bundleIdentifier);
        ASSERT_TRUE(pid.has_value());
        EXPECT_EQ(launched.window->pid, *pid);

        auto before = windowsOf(*pid);
        if (appTemplate.openNewWindowOperation.kind == Workspace::AppTemplateOperation::Kind::reuseExisting) {
            continue;
        }
        auto opened = openedBy(
            [&] { return runtime->openWindowInRunningApplication(window, appTemplate.openNewWindowOperation); });
        if (!opened.window) {
            ADD_FAILURE() << "new window: " << failureText(opened.error);
            continue;
        }
        EXPECT_EQ(opened.window->pid, *pid);
        auto after = windowsOf(*pid);
        EXPECT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(std::count(before.begin(), before.end(), opened.window->windowID), 0);
        EXPECT_EQ(std::count(after.begin(), after.end(), opened.window->windowID), 1);
    }
}

} // namespace NewWindowOpenerTests
