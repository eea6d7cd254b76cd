#pragma once

namespace Foundation {

// How dates are written and read in JSON.
enum class DateCodingStrategy {
    secondsSinceReferenceDate, // the platform's default: a number of seconds since 2001-01-01
    secondsSince1970,
    millisecondsSince1970,
    iso8601, // internet date-time text in UTC, whole seconds
};

// The settings of the encoder or decoder at work on this thread. Values whose JSON form depends on them
// (dates) read them from here, so a record's own coding stays plain.
struct JSONCodingContext {
    DateCodingStrategy dateStrategy = DateCodingStrategy::secondsSinceReferenceDate;

    static const JSONCodingContext& current();
};

// Puts a context in charge on this thread for a scope.
class JSONCodingScope {
public:
    explicit JSONCodingScope(JSONCodingContext context);
    ~JSONCodingScope();
    JSONCodingScope(const JSONCodingScope&) = delete;
    JSONCodingScope& operator=(const JSONCodingScope&) = delete;

private:
    JSONCodingContext context_;
    const JSONCodingContext* previous_;
};

} // namespace Foundation
