#include "Workspace/Restore/RestoreLogText.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <charconv>
#include <cmath>

namespace Workspace::RestoreLogText {

std::string text(const std::vector<std::string>& values) {
    std::string result = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        result += (index == 0 ? "\"" : ", \"") + values[index] + "\"";
    }
    return result + "]";
}

namespace {

// Shortest decimal form, with at least one fractional digit.
std::string frameNumberText(double value) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string number(buffer, end);
    if (number.find_first_of(".eE") == std::string::npos && std::isfinite(value)) {
        number += ".0";
    }
    return number;
}

} // namespace

std::string text(const CGRect& frame) {
    return "(" + frameNumberText(frame.origin.x) + ", " + frameNumberText(frame.origin.y) + ", " +
           frameNumberText(frame.size.width) + ", " + frameNumberText(frame.size.height) + ")";
}

std::string errorText(const std::exception_ptr& error) {
    if (!error) {
        return "nil";
    }
    try {
        std::rethrow_exception(error);
    } catch (const WorkspaceRestoreError& restoreError) {
        return restoreError.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const Concurrency::CancellationError&) {
        return true;
    } catch (const WorkspaceRestoreError& restoreError) {
        return restoreError.as<WorkspaceRestoreError::Cancelled>() != nullptr;
    } catch (...) {
        return false;
    }
}

} // namespace Workspace::RestoreLogText
