/*
 * Checks that a window change goes to one setter: the companion's when the provider returns one,
 * the Accessibility one when it returns null. Two LoggingSetter objects share a log, and the
 * provider takes its answers from the queue in offers. Each time it is asked it uses up one entry,
 * so the order in the log also shows that the provider is asked once per change.
 */
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Workspace/Companion/WindowSnapshotSetter.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace WindowSnapshotSetterTests {

using Concurrency::Task;
using Concurrency::TestRuntime;
using Workspace::WindowIdentity;

// Logs each call under its name; fails them all when asked.
class LoggingSetter : public Workspace::WindowSnapshotSetting {
public:
    LoggingSetter(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    bool fails = false;

    // The window number and display are logged to show that arguments arrive; the frame is
    // ignored. Other methods log less, some only their name.
    Task<> setFrame(CGRect, WindowIdentity window, std::string display) override {
        return note("setFrame " + std::to_string(window.windowID) + " " + display);
    }
    Task<> setMinimized(bool minimized, WindowIdentity) override {
        return note(std::string("setMinimized ") + (minimized ? "true" : "false"));
    }
    Task<> setFullScreen(bool, WindowIdentity) override { return note("setFullScreen"); }
    Task<> setAppHidden(bool, WindowIdentity) override { return note("setAppHidden"); }
    Task<> moveToDesktop(WindowIdentity, std::string spaceUUID, std::optional<CGRect>) override {
        return note("moveToDesktop " + spaceUUID);
    }
    Task<> focus(WindowIdentity) override { return note("focus"); }

private:
    // The text is taken by value so that the coroutine owns it, since the temporary built by the
    // caller may be gone when the body runs. Logging comes before the throw, so a refused call is
    // still visible in the log.
    Task<> note(std::string call) {
        log_.push_back(name_ + "." + call);
        if (fails) {
            throw std::runtime_error("refused");
        }
        co_return;
    }
    std::string name_;
    std::vector<std::string>& log_;
};

class WindowSnapshotSetter : public ::testing::Test {
protected:
    std::vector<std::string> log;
    std::shared_ptr<LoggingSetter> ax = std::make_shared<LoggingSetter>("ax", log);
    std::shared_ptr<LoggingSetter> companion = std::make_shared<LoggingSetter>("cli", log);
    std::vector<bool> offers;
    Workspace::WindowSnapshotSetter setter{[this]() -> std::shared_ptr<Workspace::WindowSnapshotSetting> {
                                               // An empty queue counts as no companion. The front
                                               // entry is read before it is erased, so {true,
                                               // false} offers the companion once and then
                                               // withholds it.
                                               bool offer = !offers.empty() && offers.front();
                                               if (!offers.empty()) {
                                                   offers.erase(offers.begin());
                                               }
                                               return offer ? companion : nullptr;
                                           },
                                           ax};
    WindowIdentity identity{11, 500, Foundation::Date::fromTimeIntervalSince1970(1)};

    // An exception from the change is not caught here and reaches the test, where EXPECT_THROW
    // expects it.
    void perform(std::function<Task<>()> change) {
        TestRuntime::run([&]() -> Task<void> {
            auto changing = change();
            co_await std::move(changing);
        });
    }
};

TEST_F(WindowSnapshotSetter, EachCallGoesToTheCompanionSetterOnlyWhenOneIsOffered) {
    // The offers alternate so that neighbouring calls must land on different setters. Asking twice
    // for one change would use up two entries: setFrame would take true and false, and the rest of
    // the sequence would shift.
    offers = {true, false, true, false, true, false};
    perform([&] { return setter.setFrame(CGRectMake(1, 2, 3, 4), identity, "DISPLAY-A"); });
    perform([&] { return setter.setMinimized(true, identity); });
    perform([&] { return setter.setFullScreen(true, identity); });
    perform([&] { return setter.setAppHidden(false, identity); });
    perform([&] { return setter.moveToDesktop(identity, "SPACE-2", std::nullopt); });
    perform([&] { return setter.focus(identity); });
    EXPECT_EQ(log, (std::vector<std::string>{"cli.setFrame 11 DISPLAY-A", "ax.setMinimized true", "cli.setFullScreen",
                                             "ax.setAppHidden", "cli.moveToDesktop SPACE-2", "ax.focus"}));

    // A failing companion setter does not fall back.
    log.clear();
    companion->fails = true;
    offers = {true};
    // One offer is enough: the error is passed to the caller, and the log then holds "cli.focus"
    // with no "ax.focus" after it.
    EXPECT_THROW(perform([&] { return setter.focus(identity); }), std::runtime_error);
    EXPECT_EQ(log, (std::vector<std::string>{"cli.focus"}));
}

} // namespace WindowSnapshotSetterTests
