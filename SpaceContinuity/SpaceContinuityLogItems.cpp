/*
 * Turns geometry, Spaces and errors into the short texts used in log lines. Numbers and list
 * elements go through the shared log description, so they look the same wherever they are logged.
 */
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"

namespace SpaceContinuity::LogItems {

std::string size(const CGSize& size) {
    return "(" + CoreSupport::logDescription(size.width) + ", " + CoreSupport::logDescription(size.height) +
           ")";
}

std::string rect(const std::optional<CGRect>& rect) {
    if (!rect) {
        return "nil";
    }
    // Origin comes before size: origin (0, 25) with size 800 by 600 is written in the order 0, 25,
    // 800, 600.
    return "(" + CoreSupport::logDescription(rect->origin.x) + ", " +
           CoreSupport::logDescription(rect->origin.y) + ", " +
           CoreSupport::logDescription(rect->size.width) + ", " +
           CoreSupport::logDescription(rect->size.height) + ")";
}

std::string space(const WindowTools::DisplaySpace& space) {
    return space.description();
}

std::string spaces(const std::vector<WindowTools::DisplaySpace>& spaces) {
    std::vector<std::string> texts;
    texts.reserve(spaces.size());
    for (const auto& entry : spaces) {
        texts.push_back(entry.description());
    }
    return list(texts);
}

// Needs a non-null pointer, as rethrowing a null one is undefined.
std::string error(std::exception_ptr error) {
    try {
        // The handlers run from specific to general, and the last one takes thrown values that are
        // not standard exceptions, so no error escapes into the logging caller.
        std::rethrow_exception(error);
    } catch (const SpaceContinuityError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace SpaceContinuity::LogItems
