#pragma once

#include <cstdint>
#include <map>
#include <memory>

// A synthetic or observed input event: its integer fields by number.
using CGEventField = std::uint32_t;

class CGEvent {
public:
    std::int64_t integerValueField(CGEventField field) const {
        auto found = fields_.find(field);
        return found == fields_.end() ? 0 : found->second;
    }
    void setIntegerValueField(CGEventField field, std::int64_t value) { fields_[field] = value; }

private:
    std::map<CGEventField, std::int64_t> fields_;
};

using CGEventRef = std::shared_ptr<CGEvent>;

inline CGEventRef CGEventCreate(const void* /*source*/) { return std::make_shared<CGEvent>(); }
inline std::int64_t CGEventGetIntegerValueField(const CGEventRef& event, CGEventField field) {
    return event ? event->integerValueField(field) : 0;
}
inline void CGEventSetIntegerValueField(const CGEventRef& event, CGEventField field, std::int64_t value) {
    if (event) {
        event->setIntegerValueField(field, value);
    }
}
