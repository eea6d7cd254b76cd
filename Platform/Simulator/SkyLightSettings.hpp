#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Simulator {

// How the private window-server framework looks on this Mac: whether it can be opened at all, which of its
// names it lacks (an older system has only the older CGS name of a function, say), which calls fail next, and a
// log of the calls made, by name, for tests that check what was asked.
class SkyLightSettings {
public:
    void setFrameworkAvailable(bool available);
    bool isFrameworkAvailable() const;

    // A name that the framework does not export: looking it up finds nothing.
    void removeSymbol(const std::string& name);
    void restoreSymbol(const std::string& name);
    bool isSymbolRemoved(const std::string& name) const;

    // The next call through `name` reports failure (an error code or no object) without doing anything.
    void failNextCall(const std::string& name);
    // Records a call through `name`; true when that call must fail.
    bool beginCall(const std::string& name);

    std::vector<std::string> callLog() const;
    void clearCallLog();

private:
    mutable std::mutex mutex_;
    bool frameworkAvailable_ = true;
    std::set<std::string> removed_;
    std::multiset<std::string> failNext_;
    std::vector<std::string> calls_;
};

} // namespace Simulator
