/*
 * Supplies the fixtures of the symbol tests: list reads answered from memory, the lists of a small
 * catalogue, scratch folders, a simulated Mac and a temporary system version. The small catalogue
 * is filled by calls and then encoded to bytes by list name, in the form the in-memory provider
 * takes. The provider looks a name up at the moment of the read and then waits, fails or answers.
 * The version scope changes process-wide state and restores it on destruction, so it belongs in a
 * local variable.
 */
#pragma once

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "SFSymbols/CoreGlyphs/CoreGlyphsDataProvider.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the symbol picker's tests share: lists served from memory, a simulated Mac with its glyph bundle, a private
// folder, and the running system's version for one test.
namespace SymbolTestSupport {

using Foundation::PropertyListValue;

// Binary unless the caller asks otherwise. The small catalogue uses both formats, so code that
// reads its lists has to accept XML as well.
inline Foundation::Data plistBytes(const PropertyListValue& value,
                                   Foundation::PropertyListFormat format = Foundation::PropertyListFormat::binary) {
    return Foundation::PropertyListEncoder::serialize(value, format);
}

// Serves lists from memory: a missing one fails as the bundle does; a failure or a wait can be set per list.
class ListProvider final : public SFSymbols::CoreGlyphsDataProvider {
public:
    explicit ListProvider(std::map<std::string, Foundation::Data> lists) : lists_(std::move(lists)) {}

    // Takes effect for reads that start afterwards, since a read copies its settings on entry and
    // one already waiting keeps what it found. A second call for the same list replaces the first,
    // and a null error counts as no failure.
    void failWith(const std::string& name, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failures_[name] = std::move(error);
    }
    // Takes effect like a failure does, for later reads only. When a list has both, the read waits
    // first and then fails.
    void delay(const std::string& name, Concurrency::Duration duration) {
        std::lock_guard lock(mutex_);
        delays_[name] = duration;
    }
    // Returns a copy taken under the lock, so it can be examined while reads go on. Names stand in
    // the order the reads began, repeats included, and also cover reads that later failed or were
    // cancelled.
    std::vector<std::string> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Counts only reads cancelled during a wait set with delay; a read without a wait never adds
    // to it.
    int cancelledReads() const { return cancelled_; }

    // Logs the read and copies the settings under the lock, then acts on the copies in a fixed
    // order: wait, set failure, missing list, answer.
    Concurrency::Task<Foundation::Data> data(std::string name) override {
        std::optional<Concurrency::Duration> wait;
        std::exception_ptr failure;
        std::optional<Foundation::Data> bytes;
        {
            // The lock must end with this block, before the co_await below. A mutex has to be
            // released by the thread that took it, which a resumed coroutine need not be on, and
            // holding it would block other reads for the whole wait.
            std::lock_guard lock(mutex_);
            reads_.push_back(name);
            if (auto found = delays_.find(name); found != delays_.end()) {
                wait = found->second;
            }
            if (auto found = failures_.find(name); found != failures_.end()) {
                failure = found->second;
            }
            if (auto found = lists_.find(name); found != lists_.end()) {
                bytes = found->second;
            }
        }
        if (wait) {
            bool cancelled = false;
            try {
                co_await Concurrency::sleep(*wait);
            } catch (const Concurrency::CancellationError&) {
                cancelled = true;
            }
            // The handler only notes the cancellation; the count and the new error follow here, so
            // the caller still sees the read as cancelled.
            if (cancelled) {
                ++cancelled_;
                throw Concurrency::CancellationError();
            }
        }
        // Tested before the bytes, so a set failure wins even when the list is present.
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (!bytes) {
            throw SFSymbols::BundleCoreGlyphsDataProvider::ReadError::plistNotFound(name);
        }
        co_return *bytes;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Foundation::Data> lists_;
    std::map<std::string, std::exception_ptr> failures_;
    std::map<std::string, Concurrency::Duration> delays_;
    std::vector<std::string> reads_;
    // Atomic because it is raised after the mutex has been released.
    std::atomic<int> cancelled_{0};
};

// A fresh folder inside the test process's private root.
inline Foundation::URL freshFolder(const std::string& label) {
    // Without the variable the folder goes under /tmp. The new UUID keeps two folders with the
    // same label apart, and nothing here deletes them afterwards.
    const char* root = std::getenv("DESKLOOM_TEST_ROOT");
    auto path = std::filesystem::path(root != nullptr ? root : "/tmp") / (label + "-" + Foundation::UUID().uuidString());
    std::filesystem::create_directories(path);
    return Foundation::URL::fileURLWithPath(path.string(), true);
}

inline Foundation::Data fileBytes(const Foundation::URL& url) {
    return Foundation::Data::contentsOf(url);
}

// The running system's version for one scope.
class SystemVersionScope {
public:
    // The former version and build are read in the initialiser list, before the body overwrites
    // the version. The build is passed back unchanged because the setter takes both. Nested scopes
    // must end in reverse order, as locals do, or an outdated version would be left in force.
    explicit SystemVersionScope(Foundation::OperatingSystemVersion version)
        : previous_(Foundation::ProcessInfo::processInfo().operatingSystemVersion()),
          build_(Foundation::ProcessInfo::processInfo().operatingSystemBuild()) {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(version, build_);
    }
    ~SystemVersionScope() { Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(previous_, build_); }
    // A copy would restore the version a second time when destroyed, possibly over one set by a
    // later scope.
    SystemVersionScope(const SystemVersionScope&) = delete;
    SystemVersionScope& operator=(const SystemVersionScope&) = delete;

private:
    Foundation::OperatingSystemVersion previous_;
    std::string build_;
};

// A simulated Mac with the glyph bundle the build generated, installed for one test.
class GlyphMac {
public:
    GlyphMac() : machine_(Simulator::Machine::make()), installation_(machine_) {}
    Simulator::Machine& machine() { return *machine_; }
    Simulator::SystemBundles& bundles() { return machine_->systemBundles(); }

private:
    // Must stay declared before the installation: members are built in this order and destroyed in
    // reverse, so the machine exists when the installation takes it and is still held when the
    // installation goes.
    std::shared_ptr<Simulator::Machine> machine_;
    Simulator::Machine::Installation installation_;
};

// The five lists of a small catalogue: three releases (2019 on 10.15, 2023 on 14, 2025 on 26).
struct SmallCatalogLists {
    PropertyListValue::Array categories;
    PropertyListValue::Array order;
    PropertyListValue::Dictionary availability;
    PropertyListValue::Dictionary search;
    PropertyListValue::Dictionary symbolCategories;

    // Encodes the five members as they are at the call, so symbols added later do not reach a map
    // already returned. The map's keys are the names under which a provider is asked for the
    // lists.
    std::map<std::string, Foundation::Data> lists() const {
        PropertyListValue::Dictionary releases;
        // Only the macOS version differs between the releases; the other platforms get the same
        // values for all three. A symbol added with release "2023" is thereby tied to macOS 14.0.
        for (const auto& [release, macOS] : {std::pair{"2019", "10.15"}, std::pair{"2023", "14.0"}, std::pair{"2025", "26"}}) {
            releases.emplace(release, PropertyListValue::Dictionary{{"macOS", macOS},
                                                                   {"iOS", "13.0"},
                                                                   {"tvOS", "13.0"},
                                                                   {"watchOS", "6.0"},
                                                                   {"visionOS", "1.0"}});
        }
        return {
            {"categories", plistBytes(categories)},
            {"symbol_order", plistBytes(order)},
            {"name_availability",
             plistBytes(PropertyListValue::Dictionary{{"symbols", availability}, {"year_to_release", releases}},
                        Foundation::PropertyListFormat::xml)},
            {"symbol_search", plistBytes(search)},
            {"symbol_categories", plistBytes(symbolCategories)},
        };
    }

    // The release should be "2019", "2023" or "2025", the years written by lists(). Adding a name
    // again keeps its first release, keys and terms, because emplace does not overwrite. Without
    // keys or terms the name is absent from that list, not present with an empty array. The symbol
    // order is not touched: a test that needs it fills it itself.
    void add(const std::string& name, const std::string& release, std::vector<std::string> keys = {},
             std::vector<std::string> terms = {}) {
        availability.emplace(name, release);
        if (!keys.empty()) {
            PropertyListValue::Array array;
            for (auto& key : keys) {
                array.emplace_back(key);
            }
            symbolCategories.emplace(name, std::move(array));
        }
        if (!terms.empty()) {
            PropertyListValue::Array array;
            for (auto& term : terms) {
                array.emplace_back(term);
            }
            search.emplace(name, std::move(array));
        }
    }
    // Appends, so call order is list order and a repeated key gives two entries.
    void category(const std::string& key, const std::string& icon) {
        categories.emplace_back(PropertyListValue::Dictionary{{"key", key}, {"icon", icon}});
    }
};

} // namespace SymbolTestSupport
