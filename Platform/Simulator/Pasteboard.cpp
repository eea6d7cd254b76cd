#include "Platform/Simulator/Pasteboard.hpp"

namespace Simulator {

std::int64_t Pasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    items_.clear();
    return ++changeCount_;
}

std::int64_t Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

void Pasteboard::addItem(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

void Pasteboard::setData(const std::string& type, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        items_.emplace_back();
    }
    items_.front()[type] = std::move(data);
}

std::vector<Pasteboard::Item> Pasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<std::vector<std::uint8_t>> Pasteboard::data(const std::string& type) const {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return std::nullopt;
    }
    auto found = items_.front().find(type);
    return found == items_.front().end() ? std::nullopt : std::optional(found->second);
}

std::vector<std::string> Pasteboard::types() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    if (!items_.empty()) {
        for (const auto& entry : items_.front()) {
            result.push_back(entry.first);
        }
    }
    return result;
}

void Pasteboard::setRefusesWrites(bool refuses) {
    std::lock_guard lock(mutex_);
    refusesWrites_ = refuses;
}

bool Pasteboard::refusesWrites() const {
    std::lock_guard lock(mutex_);
    return refusesWrites_;
}

} // namespace Simulator
