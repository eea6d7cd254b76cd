#include "VantrelIPC/Support/LogTexts.hpp"

#include "VantrelIPC/Protocol/VantrelIPCError.hpp"

#include <charconv>

namespace VantrelIPC::LogTexts {

std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (auto part : parts) {
        text += part;
    }
    return text;
}

std::string durationText(Concurrency::Duration duration) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, Concurrency::toSeconds(duration));
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text + " seconds";
}

std::string errorText(const std::exception& error) {
    if (const auto* link = dynamic_cast<const VantrelIPCError*>(&error)) {
        return std::string(link->wireText());
    }
    return error.what();
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return errorText(caught);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace VantrelIPC::LogTexts
