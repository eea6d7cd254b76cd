#include "Platform/Darwin/OSLog.hpp"

#include <algorithm>
#include <cstdio>

namespace Darwin {
namespace {

std::mutex& recordersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<OSLog::Recorder*>& recorders() {
    static std::vector<OSLog::Recorder*> list;
    return list;
}

} // namespace

void OSLog::write(const char* level, const std::string& message) const {
    std::fprintf(stderr, "[%s:%s] %s: %s\n", subsystem_.c_str(), category_.c_str(), level, message.c_str());
    std::fflush(stderr);
    recordEverywhere(level, message);
}

void OSLog::debug(const std::string& message) const {
    recordEverywhere("debug", message);
}

void OSLog::recordEverywhere(const char* level, const std::string& message) const {
    std::lock_guard lock(recordersMutex());
    for (auto* recorder : recorders()) {
        recorder->record(Entry{subsystem_, category_, level, message});
    }
}

OSLog::Recorder::Recorder() {
    std::lock_guard lock(recordersMutex());
    recorders().push_back(this);
}

OSLog::Recorder::~Recorder() {
    std::lock_guard lock(recordersMutex());
    auto& list = recorders();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void OSLog::Recorder::record(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<OSLog::Entry> OSLog::Recorder::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> OSLog::Recorder::messages(const std::string& category, const std::string& level) const {
    std::vector<std::string> found;
    for (const auto& entry : entries()) {
        if (entry.category == category && entry.level == level) {
            found.push_back(entry.message);
        }
    }
    return found;
}

} // namespace Darwin
