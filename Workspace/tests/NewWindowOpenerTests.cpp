#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Processes/PIDApplicationCache.hpp"
#include "WindowTools/tests/AccessibleMac.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Restore/NewWindowOpener.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/LaunchTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>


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
    NewWindowOpener() { resetSharedLookups(); }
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

} // namespace NewWindowOpenerTests
