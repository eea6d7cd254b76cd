#pragma once

#include <mutex>
#include <string>
#include <vector>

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

public:
    // Debug lines are not shown (the platform keeps them out of its console unless asked); a recorder still sees them.
    void debug(const std::string& message) const;

    struct Entry {
        std::string subsystem;
        std::string category;
        std::string level;
        std::string message;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // While one lives, every line of every log, from any thread, is also kept for tests to read.
    class Recorder {
    public:
        Recorder();
        ~Recorder();
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;

        std::vector<Entry> entries() const;
        // The messages of one category, at one level.
        std::vector<std::string> messages(const std::string& category, const std::string& level) const;
        void record(Entry entry);

    private:
        mutable std::mutex mutex_;
        std::vector<Entry> entries_;
    };

private:
    void recordEverywhere(const char* level, const std::string& message) const;
};

} // namespace Darwin
