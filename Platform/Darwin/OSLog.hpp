#pragma once

#include <string>

namespace Darwin {

// The system's unified log, as far as the product writes to it directly: one line per message, with its
// subsystem, category and level, on standard error.
class OSLog {
public:
    OSLog(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    void fault(const std::string& message) const { write("fault", message); }
    void error(const std::string& message) const { write("error", message); }

private:
    void write(const char* level, const std::string& message) const;

    std::string subsystem_;
    std::string category_;
};

} // namespace Darwin
