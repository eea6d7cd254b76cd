#pragma once

#include "Platform/Simulator/RecentLog.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Simulator {

// How the private window-server framework looks on this Mac: whether it can be opened at all, which of its
// names it lacks (an older system has only the older CGS name of a function, say), which calls fail next, and a
// log of the latest calls made, by name, for tests that check what was asked.
class SkyLightSettings {
public:
    // How many of the latest calls the log keeps: a machine answers calls for as long as it runs.
    static constexpr std::size_t callLogLimit = 65'536;

    void setFrameworkAvailable(bool available);
    bool isFrameworkAvailable() const;

    // A name that the framework does not export: looking it up finds nothing.
    void removeSymbol(const std::string& name);
    void restoreSymbol(const std::string& name);
    bool isSymbolRemoved(const std::string& name) const;

    // The next call through `name` reports failure (an error code or no object) without doing anything.
    void failNextCall(const std::string& name);
    // Records a call through `name`; true when that call must fail.
    bool beginCall(std::string_view name);

    // The latest calls, oldest first (at most `callLogLimit`).
    std::vector<std::string> callLog() const;
    void clearCallLog();

    // A test's change in the middle of an operation: `change` runs when `name` is next called, before the call
    // does anything (and before a failure asked for with `failNextCall`), with no lock of the machine held, so it
    // may connect a display, move or close a window, or end a process. Changes for one name run in the order
    // asked, each once. Besides the private functions, "CGSCopyManagedDisplaySpaces" names every read of the
    // window server's desktop table, the linked one included.
    void runAtNextCall(const std::string& name, std::function<void()> change);
    // Runs and forgets the changes waiting for `name`; the machine's reads call it, const or not.
    void runChangesAt(std::string_view name) const;

private:
    mutable std::mutex mutex_;
    bool frameworkAvailable_ = true;
    std::set<std::string> removed_;
    std::multiset<std::string, std::less<>> failNext_;
    // Each call is logged as its name in this set: the names are few, the calls many.
    std::set<std::string, std::less<>> callNames_;
    RecentLog<const std::string*, callLogLimit> calls_;
    mutable std::multimap<std::string, std::function<void()>, std::less<>> changes_;
};

} // namespace Simulator
