#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <optional>
#include <vector>

namespace Foundation {
namespace {

std::optional<double> countOf(const FormatArgument& argument) {
    return std::visit(
        [](const auto& value) -> std::optional<double> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return std::nullopt;
            } else {
                return static_cast<double>(value);
            }
        },
        argument.value());
}

// The English plural form of `forms` for `count`; nothing when `forms` has no usable text.
std::optional<std::string> pluralForm(const nlohmann::json& forms, std::optional<double> count) {
    auto pick = [&](const char* category) -> std::optional<std::string> {
        auto found = forms.find(category);
        if (found != forms.end() && found->is_string()) {
            return found->get<std::string>();
        }
        return std::nullopt;
    };
    if (count && *count == 0) {
        if (auto form = pick("zero")) {
            return form;
        }
    }
    if (count && *count == 1) {
        if (auto form = pick("one")) {
            return form;
        }
    }
    return pick("other");
}

std::string positional(const detail::FormatToken& token, std::size_t position) {
    // Rebuilds the specifier with an explicit position; its other parts stay as written.
    std::string text = token.text;
    std::size_t afterPercent = 1;
    if (token.position > 0) {
        return text;
    }
    return text.substr(0, afterPercent) + std::to_string(position) + "$" + text.substr(afterPercent);
}

// Replaces each "%#@name@" variable by its chosen form, whose conversions refer to the variable's argument,
// and makes every other conversion positional so the replacement cannot shift them.
std::string expandVariables(const nlohmann::json& entry, std::span<const FormatArgument> arguments) {
    const auto& format = entry["format"].get_ref<const std::string&>();
    std::string expanded;
    std::size_t next = 0;
    for (const auto& token : detail::tokenizeFormat(format)) {
        if (token.isLiteral) {
            for (char c : token.text) {
                expanded += c == '%' ? std::string("%%") : std::string(1, c);
            }
            continue;
        }
        std::size_t index = token.position > 0 ? static_cast<std::size_t>(token.position - 1) : next++;
        if (token.variable.empty()) {
            expanded += positional(token, index + 1);
            continue;
        }
        auto variable = entry.find(token.variable);
        std::optional<std::string> form;
        if (variable != entry.end() && variable->is_object()) {
            form = pluralForm(*variable, index < arguments.size() ? countOf(arguments[index]) : std::nullopt);
        }
        for (const auto& inner : detail::tokenizeFormat(form.value_or(""))) {
            if (inner.isLiteral) {
                for (char c : inner.text) {
                    expanded += c == '%' ? std::string("%%") : std::string(1, c);
                }
            } else {
                expanded += positional(inner, index + 1);
            }
        }
    }
    return expanded;
}

} // namespace

std::string localizedString(std::string_view key, const Bundle& bundle, std::string_view table) {
    return bundle.localizedString(key, std::nullopt, table);
}

std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments,
                            const Bundle& bundle, std::string_view table) {
    std::span<const FormatArgument> list(arguments.begin(), arguments.size());
    std::string format(key);
    if (auto entry = bundle.localizedEntry(key, table)) {
        if (entry->is_string()) {
            format = entry->get<std::string>();
        } else if (entry->is_object() && entry->contains("format") && (*entry)["format"].is_string()) {
            format = expandVariables(*entry, list);
        } else if (entry->is_object()) {
            std::optional<double> count;
            for (const auto& argument : list) {
                if (!std::holds_alternative<std::string>(argument.value())) {
                    count = countOf(argument);
                    break;
                }
            }
            format = pluralForm(*entry, count).value_or(format);
        }
    }
    return stringWithFormat(format, list);
}

} // namespace Foundation
