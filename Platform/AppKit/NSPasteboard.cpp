/*
 * Passes each call to the pasteboard of whichever machine is current at that moment, so the one
 * shared object holds no contents or change count itself. Strings go through the data calls as raw
 * bytes, so both forms reach the same entries.
 */
#include "Platform/AppKit/NSPasteboard.hpp"

#include "Platform/Simulator/Machine.hpp"

NSPasteboard& NSPasteboard::generalPasteboard() {
    static NSPasteboard pasteboard;
    return pasteboard;
}

std::int64_t NSPasteboard::clearContents() { return Simulator::Machine::current()->pasteboard().clearContents(); }

std::int64_t NSPasteboard::changeCount() const { return Simulator::Machine::current()->pasteboard().changeCount(); }

bool NSPasteboard::setData(const std::vector<std::uint8_t>& data, const NSPasteboardType& type) {
    auto& pasteboard = Simulator::Machine::current()->pasteboard();
    // Asked before writing, so a refused call leaves the contents as they were.
    if (pasteboard.refusesWrites()) {
        return false;
    }
    pasteboard.setData(type, data);
    return true;
}

bool NSPasteboard::setString(const std::string& string, const NSPasteboardType& type) {
    return setData(std::vector<std::uint8_t>(string.begin(), string.end()), type);
}

std::optional<std::vector<std::uint8_t>> NSPasteboard::dataForType(const NSPasteboardType& type) const {
    return Simulator::Machine::current()->pasteboard().data(type);
}

std::optional<std::string> NSPasteboard::stringForType(const NSPasteboardType& type) const {
    auto data = dataForType(type);
    // An entry with no bytes gives an empty string; only a missing entry gives nullopt.
    return data ? std::optional(std::string(data->begin(), data->end())) : std::nullopt;
}

std::vector<NSPasteboardType> NSPasteboard::types() const { return Simulator::Machine::current()->pasteboard().types(); }
