#include "Workspace/Restore/RestoreLogText.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace Workspace::RestoreLogText {

std::string text(const std::vector<std::string>& values) {
    std::string result = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        result += (index == 0 ? "\"" : ", \"") + values[index] + "\"";
    }
    return result + "]";
}

namespace {

// Appends the shortest decimal form, with at least one fractional digit.
void appendFrameNumber(std::string& out, double value) {
    char buffer[64];
    // Whole values under 100000 in size print as their digits (the shortest form can take an exponent only from
    // 1e+05 on), at a fraction of the cost of the shortest-form search. Negative zero keeps its sign below.
    if (value > -100000 && value < 100000 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
        auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(value)).ptr;
        out.append(buffer, end);
        out += ".0";
        return;
    }
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view number(buffer, static_cast<std::size_t>(end - buffer));
    out += number;
    if (number.find_first_of(".eE") == std::string_view::npos && std::isfinite(value)) {
        out += ".0";
    }
}

} // namespace

std::string text(const CGRect& frame) {
    std::string result;
    result.reserve(64);
    result += '(';
    appendFrameNumber(result, frame.origin.x);
    result += ", ";
    appendFrameNumber(result, frame.origin.y);
    result += ", ";
    appendFrameNumber(result, frame.size.width);
    result += ", ";
    appendFrameNumber(result, frame.size.height);
    result += ')';
    return result;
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
