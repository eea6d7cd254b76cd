#pragma once

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace CoreSupport {

// What every persisted value shares, whatever its type: its key, its save queue, and its place among the
// syncers whose pending saves `flushAllPendingSaves` writes.
class UserDefaultsDataSyncerBase {
public:
    // Writes every pending save of every syncer now, on the calling thread. The application calls it when it
    // terminates, so a change made less than the save delay before quitting is kept.
    static void flushAllPendingSaves();
    // The same for this syncer alone: a caller that must know the value is stored before it goes on.
    virtual void flushPendingSave() = 0;

    // The main bundle's identifier, ".", and the creator's key.
    const std::string& cacheKey() const { return cacheKey_; }
    const std::string& saveQueueLabel() const { return saveQueue_.label(); }

    // The wait between a write and its save; a newer write within it replaces the save.
    static constexpr double saveDelay = 0.5;

protected:
    explicit UserDefaultsDataSyncerBase(std::string_view key);
    virtual ~UserDefaultsDataSyncerBase();
    UserDefaultsDataSyncerBase(const UserDefaultsDataSyncerBase&) = delete;
    UserDefaultsDataSyncerBase& operator=(const UserDefaultsDataSyncerBase&) = delete;

    static void registerForFlush(const std::shared_ptr<UserDefaultsDataSyncerBase>& syncer);

    std::string cacheKey_;
    Foundation::DispatchQueue saveQueue_;
};

// One value of a record type kept in memory and persisted as JSON data in user defaults. Reads are served
// from memory after a lazy first load; a write changes memory at once and is saved half a second later, and
// of quick writes only the newest is saved. Any thread may read, write and reload.
//
// A stored value that no longer decodes (a newer format, damage) is logged and left in place: the default is
// served until the next write replaces it.
template <class T>
class UserDefaultsDataSyncer final : public UserDefaultsDataSyncerBase,
                                     public std::enable_shared_from_this<UserDefaultsDataSyncer<T>> {
public:
    // A value in the standard user defaults.
    static std::shared_ptr<UserDefaultsDataSyncer> make(T defaultValue, std::string_view key) {
        // The standard store lives as long as the process.
        std::shared_ptr<Foundation::UserDefaults> standard(std::shared_ptr<void>(),
                                                           &Foundation::UserDefaults::standard());
        return make(std::move(defaultValue), std::move(standard), key);
    }
    // A value in `userDefaults` (a suite), which the syncer keeps alive.
    static std::shared_ptr<UserDefaultsDataSyncer>
    make(T defaultValue, std::shared_ptr<Foundation::UserDefaults> userDefaults, std::string_view key) {
        std::shared_ptr<UserDefaultsDataSyncer> syncer(
            new UserDefaultsDataSyncer(std::move(defaultValue), std::move(userDefaults), key));
        registerForFlush(syncer);
        return syncer;
    }

    // The value in memory, loaded from user defaults on first use; the default when nothing valid is stored.
    T value() {
        std::lock_guard lock(mutex_);
        if (!state_.hasLoaded) {
            state_.hasLoaded = true;
            state_.cachedValue = readPersistedValue();
        }
        return state_.cachedValue.value_or(defaultValue_);
    }

    void setValue(T newValue) {
        std::lock_guard lock(mutex_);
        state_.cachedValue = newValue;
        state_.hasLoaded = true;
        state_.hasPendingSave = true;
        scheduleSaveLocked(std::move(newValue), ++state_.saveGeneration);
    }

    // A read, a change and a write: one save.
    template <class F> void modifyValue(F&& modify) {
        T changed = value();
        modify(changed);
        setValue(std::move(changed));
    }

    // Drops every pending save and takes the stored value again.
    T reload() {
        std::lock_guard lock(mutex_);
        ++state_.saveGeneration;
        state_.hasPendingSave = false;
        state_.cachedValue = readPersistedValue();
        state_.hasLoaded = true;
        return state_.cachedValue.value_or(defaultValue_);
    }

    void flushPendingSave() override {
        std::optional<T> pending;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            if (!state_.hasPendingSave) {
                return;
            }
            pending = state_.cachedValue;
            generation = state_.saveGeneration;
        }
        save(*pending, generation);
    }

private:
    struct State {
        std::optional<T> cachedValue;
        bool hasLoaded = false;
        // Counts writes and reloads; a save writes only while it carries the current generation.
        std::uint64_t saveGeneration = 0;
        // The newest write is not stored yet.
        bool hasPendingSave = false;
    };

    UserDefaultsDataSyncer(T defaultValue, std::shared_ptr<Foundation::UserDefaults> userDefaults,
                           std::string_view key)
        : UserDefaultsDataSyncerBase(key), userDefaults_(std::move(userDefaults)),
          defaultValue_(std::move(defaultValue)) {}

    // With the lock held.
    std::optional<T> readPersistedValue() {
        auto data = userDefaults_->dataForKey(cacheKey_);
        if (!data) {
            return std::nullopt;
        }
        try {
            return Foundation::JSONDecoder().decode<T>(*data);
        } catch (const std::exception& error) {
            // The stored data stays: it may be a newer format, and it is the user's only copy.
            Logger::errorAt(Logger::items(error.what()), " ",
                            LogSite{"CoreSupport/UserDefaultsDataSyncer", "readPersistedValue()", __LINE__});
            return std::nullopt;
        }
    }

    // With the lock held. The pending save keeps the syncer alive until it has run.
    void scheduleSaveLocked(T newValue, std::uint64_t generation) {
        auto save = [self = this->shared_from_this(), newValue = std::move(newValue), generation] {
            self->save(newValue, generation);
        };
        saveQueue_.asyncAfter(Foundation::DispatchTime::after(saveDelay), std::move(save));
    }

    // Stores `newValue` unless a later write or a reload superseded it, or it was stored already.
    void save(const T& newValue, std::uint64_t generation) {
        auto isCurrent = [&] { return state_.hasPendingSave && state_.saveGeneration == generation; };
        {
            std::lock_guard lock(mutex_);
            if (!isCurrent()) {
                return;
            }
        }
        Foundation::Data data;
        try {
            data = Foundation::JSONEncoder().encode(newValue);
        } catch (const std::exception& error) {
            Logger::errorAt(
                Logger::items(error.what()), " ",
                LogSite{"CoreSupport/UserDefaultsDataSyncer", "scheduleSaveLocked(_:generation:)", __LINE__});
            std::lock_guard lock(mutex_);
            if (isCurrent()) {
                state_.hasPendingSave = false;
            }
            return;
        }
        std::lock_guard lock(mutex_);
        if (isCurrent()) {
            try {
                userDefaults_->set(std::move(data), cacheKey_);
                state_.hasPendingSave = false;
            } catch (const std::exception& error) {
                // Still pending: the next change or the flush at termination tries again.
                Logger::errorAt(
                    Logger::items(error.what()), " ",
                    LogSite{"CoreSupport/UserDefaultsDataSyncer", "scheduleSaveLocked(_:generation:)", __LINE__});
            }
        }
    }

    std::shared_ptr<Foundation::UserDefaults> userDefaults_;
    T defaultValue_;
    std::mutex mutex_;
    State state_;
};

} // namespace CoreSupport
