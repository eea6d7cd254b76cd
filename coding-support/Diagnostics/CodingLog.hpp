#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace CodingSupport {

// Where the coding helpers report what they recovered from (the elements of a list they had to drop).
// Standard error until the application's logger takes over with `setCodingLogHandler`; nullptr restores
// standard error.
using CodingLogHandler = std::function<void(std::string_view message)>;

void setCodingLogHandler(CodingLogHandler handler);
void logCodingMessage(std::string_view message);

// Counts the list elements the coding helpers drop on this thread while it lives: unreadable elements left
// out beside readable ones, and every element of a list none of whose elements could be read. A reader that
// writes back what it read learns from it that the stored form holds more than the value. Watches nest; each
// counts every drop made while it lives.
class DroppedElementsWatch {
public:
    DroppedElementsWatch();
    ~DroppedElementsWatch();
    DroppedElementsWatch(const DroppedElementsWatch&) = delete;
    DroppedElementsWatch& operator=(const DroppedElementsWatch&) = delete;

    std::size_t count() const { return count_; }

private:
    friend void noteDroppedElements(std::size_t count);

    std::size_t count_ = 0;
    DroppedElementsWatch* outer_;
};

// Adds `count` to every watch of this thread.
void noteDroppedElements(std::size_t count);

} // namespace CodingSupport
