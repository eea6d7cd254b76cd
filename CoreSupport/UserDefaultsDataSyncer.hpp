#pragma once

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CoreSupport {

// What every persisted value shares, whatever its type: its key, its save queue, and its place among the
// syncers whose pending saves `flushAllPendingSaves` writes.
//
// A save that cannot be written (a full disk, a folder that cannot be written) keeps its value pending: it is tried
// again after `firstRetryDelay`, then at ever longer waits up to `longestRetryDelay`, until it is written or a later
// write takes its place. The first failure of a run of failures, and every later write that fails within it, posts
// `saveFailedNotification`; the write that ends the run posts `saveRecoveredNotification`. Both are posted on the
// thread that tried the save, with the syncer as the object and, in the user information, `descriptionKey` (the
// value's `valueDescription`), and for a failure `reasonKey` (the error's text) and `firstFailureKey` (whether it
// began the run).
class UserDefaultsDataSyncerBase {
public:
    static constexpr std::string_view saveFailedNotification = "UserDefaultsDataSyncerSaveFailedNotification";
    static constexpr std::string_view saveRecoveredNotification = "UserDefaultsDataSyncerSaveRecoveredNotification";
    static constexpr std::string_view descriptionKey = "description";
    static constexpr std::string_view reasonKey = "reason";
    static constexpr std::string_view firstFailureKey = "firstFailure";

    // A value whose newest write is not stored: what it is and why.
    struct UnsavedValue {
        std::string cacheKey;
        std::string description;
        std::string reason;
        friend bool operator==(const UnsavedValue&, const UnsavedValue&) = default;
    };

    // Writes every pending save of every syncer now, on the calling thread. The application calls it when it
    // terminates, so a change made less than the save delay before quitting is kept. Returns the values that still
    // could not be written: those changes are lost when the process ends.
    static std::vector<UnsavedValue> flushAllPendingSaves();
    // The same for this syncer alone: a caller that must know the value is stored before it goes on. Nothing when
    // it is stored (or nothing was pending).
    virtual std::optional<UnsavedValue> flushPendingSave() = 0;
    // Why the newest write is not stored, while its saves fail; nothing once it is stored or was dropped.
    virtual std::optional<std::string> saveFailure() = 0;

    // The main bundle's identifier, ".", and the creator's key.
    const std::string& cacheKey() const { return cacheKey_; }
    const std::string& saveQueueLabel() const { return saveQueue_.label(); }
    // What the value is, in the person's words ("your workspaces"), for the messages about its saves. Empty (the
    // default) for a value that holds no change of the person's, such as a cache: no one is told of its saves. Set
    // once, before the first write.
    void setValueDescription(std::string description) { valueDescription_ = std::move(description); }
    const std::string& valueDescription() const { return valueDescription_; }

    // The wait between a write and its save; a newer write within it replaces the save.
    static constexpr double saveDelay = 0.5;
    // The waits before a failed save is tried again: the first, doubled at each failure up to the longest.
    static constexpr double firstRetryDelay = 2;
    static constexpr double longestRetryDelay = 60;

protected:
    explicit UserDefaultsDataSyncerBase(std::string_view key);
    virtual ~UserDefaultsDataSyncerBase();
    UserDefaultsDataSyncerBase(const UserDefaultsDataSyncerBase&) = delete;
    UserDefaultsDataSyncerBase& operator=(const UserDefaultsDataSyncerBase&) = delete;

    static void registerForFlush(const std::shared_ptr<UserDefaultsDataSyncerBase>& syncer);
    // Posts the notification of a failed save (with no lock held).
    void postSaveFailed(const std::string& reason, bool firstFailure) const;
    void postSaveRecovered() const;

    std::string cacheKey_;
    std::string valueDescription_;
    Foundation::DispatchQueue saveQueue_;
};

// One value of a record type kept in memory and persisted as JSON data in user defaults. Reads are served
// from memory after a lazy first load; a write changes memory at once and is saved half a second later, and
// of quick writes only the newest is saved. Any thread may read, write and reload.
//
// A stored value that no longer decodes (a newer format, damage) is logged and left in place: the default is
// served until the next write replaces it. A write that cannot be stored stays in memory and is tried again (see
// `UserDefaultsDataSyncerBase`).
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
        state_.saveFailure.reset();
        state_.retryDelay = firstRetryDelay;
        state_.cachedValue = readPersistedValue();
        state_.hasLoaded = true;
        return state_.cachedValue.value_or(defaultValue_);
    }

    std::optional<UnsavedValue> flushPendingSave() override {
        std::optional<T> pending;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            if (!state_.hasPendingSave) {
                return std::nullopt;
            }
            pending = state_.cachedValue;
            generation = state_.saveGeneration;
        }
        save(*pending, generation);
        std::lock_guard lock(mutex_);
        if (state_.hasPendingSave && state_.saveFailure) {
            return UnsavedValue{cacheKey_, valueDescription(), *state_.saveFailure};
        }
        return std::nullopt;
    }

    std::optional<std::string> saveFailure() override {
        std::lock_guard lock(mutex_);
        return state_.hasPendingSave ? state_.saveFailure : std::nullopt;
    }

private:
    struct State {
        std::optional<T> cachedValue;
        bool hasLoaded = false;
        // Counts writes and reloads; a save writes only while it carries the current generation.
        std::uint64_t saveGeneration = 0;
        // The newest write is not stored yet.
        bool hasPendingSave = false;
        // Why the last save failed, while a run of failures lasts; the run ends when a save is written.
        std::optional<std::string> saveFailure;
        // The generation whose save last failed, so that a failure is told once per write.
        std::uint64_t failedGeneration = 0;
        // The wait before the next retry.
        double retryDelay = firstRetryDelay;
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

    // With the lock held: the failed save of `generation` is tried again later, with the value then in memory,
    // unless a later write or a reload has taken its place by then.
    void scheduleRetryLocked(std::uint64_t generation) {
        double delay = state_.retryDelay;
        state_.retryDelay = std::min(delay * 2, longestRetryDelay);
        auto retry = [self = this->shared_from_this(), generation] {
            std::optional<T> pending;
            {
                std::lock_guard lock(self->mutex_);
                if (!self->state_.hasPendingSave || self->state_.saveGeneration != generation) {
                    return;
                }
                pending = self->state_.cachedValue;
            }
            self->save(*pending, generation);
        };
        saveQueue_.asyncAfter(Foundation::DispatchTime::after(delay), std::move(retry));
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
        std::optional<std::string> failure;
        bool firstFailure = false;
        bool toldFailure = false;
        bool recovered = false;
        {
            std::lock_guard lock(mutex_);
            if (!isCurrent()) {
                return;
            }
            try {
                userDefaults_->set(std::move(data), cacheKey_);
                state_.hasPendingSave = false;
                recovered = state_.saveFailure.has_value();
                state_.saveFailure.reset();
                state_.retryDelay = firstRetryDelay;
            } catch (const std::exception& error) {
                // Still pending: tried again later, at the next change and by the flush at termination.
                failure = error.what();
                firstFailure = !state_.saveFailure.has_value();
                toldFailure = firstFailure || state_.failedGeneration != generation;
                state_.saveFailure = failure;
                state_.failedGeneration = generation;
                scheduleRetryLocked(generation);
            }
        }
        if (failure) {
            if (toldFailure) {
                Logger::errorAt(
                    Logger::items(*failure), " ",
                    LogSite{"CoreSupport/UserDefaultsDataSyncer", "scheduleSaveLocked(_:generation:)", __LINE__});
                postSaveFailed(*failure, firstFailure);
            }
        } else if (recovered) {
            Logger::info("A change that could not be saved before is saved now.", "key:", cacheKey_);
            postSaveRecovered();
        }
    }

    std::shared_ptr<Foundation::UserDefaults> userDefaults_;
    T defaultValue_;
    std::mutex mutex_;
    State state_;
};

} // namespace CoreSupport
