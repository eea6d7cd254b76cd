#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Simulator {

// The machine's general pasteboard, shared by every process: items of typed data (type identifiers such as
// "public.utf8-plain-text" or "public.file-url") and a change count that grows with every new owner.
class Pasteboard {
public:
    using Item = std::map<std::string, std::vector<std::uint8_t>>;

    // Empties the pasteboard for a new owner; returns the new change count.
    std::int64_t clearContents();
    std::int64_t changeCount() const;
    // Adds an item to what the current owner wrote.
    void addItem(Item item);
    // Adds data of a type to the first item (made when there is none).
    void setData(const std::string& type, std::vector<std::uint8_t> data);
    std::vector<Item> items() const;
    // The first item's data of a type.
    std::optional<std::vector<std::uint8_t>> data(const std::string& type) const;
    // The types of the first item.
    std::vector<std::string> types() const;

    // While set, writers are refused: nothing they add is kept (another process owns the pasteboard, say).
    void setRefusesWrites(bool refuses);
    bool refusesWrites() const;

private:
    mutable std::mutex mutex_;
    std::int64_t changeCount_ = 0;
    std::vector<Item> items_;
    bool refusesWrites_ = false;
};

} // namespace Simulator
