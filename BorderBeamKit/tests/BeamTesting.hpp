/*
 * Helpers that the three test files draw on to build parameter sets, compare shader arguments and
 * count log lines. A changed set starts as the shipped JSON text, takes a patch and goes back
 * through the ordinary decoder, so a test states just what differs. Argument lists are compared by
 * size, then by kind, then by value, and the first mismatch ends the comparison with a message
 * naming its index. Apart from the shipped set, which is built once and shared as const, the
 * helpers keep no state of their own.
 */
#pragma once

#include "BorderBeamKit/Parameters/BeamSpec.hpp"
#include "BorderBeamKit/Support/BeamFaultLog.hpp"
#include "CoreSupport/tests/LogFiles.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// Shared by the border beam's test files.
namespace BorderBeamTesting {

// How many lines logged so far contain `text`.
inline long beamLogCount(const std::string& text) {
    // Lines are counted, not occurrences: a line holding `text` twice adds 1. The log covers
    // everything so far, so callers take a count before the action and compare the difference.
    auto lines = LogFiles::allLoggedLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The shipped file as JSON, to be changed by a test.
inline nlohmann::json shippedBeamJSON() {
    return nlohmann::json::parse(BorderBeamKit::BeamSpec::builtInText());
}

// The shipped set with `patch` merged in (RFC 7386: null removes a member).
inline std::shared_ptr<const BorderBeamKit::BeamSpec> beamSpecWith(const nlohmann::json& patch) {
    // Objects merge member by member but arrays are replaced whole: {"softStop": [50]} leaves its
    // sibling "w" and "h" alone and drops the second number of the old array.
    auto json = shippedBeamJSON();
    json.merge_patch(patch);
    return std::make_shared<const BorderBeamKit::BeamSpec>(BorderBeamKit::BeamSpec::decode(json.dump()));
}

// Numbers of a float array argument as doubles, for comparisons.
inline std::vector<double> doubles(const std::vector<float>& values) {
    return std::vector<double>(values.begin(), values.end());
}

} // namespace BorderBeamTesting

#include "Platform/SwiftUI/Shader.hpp"

#include <gtest/gtest.h>

namespace BorderBeamTesting {

// One expected shader argument: a number, a pair, an array or a colour, compared to single precision.
inline ::testing::AssertionResult sameArguments(const std::vector<SwiftUI::Shader::Argument>& actual,
                                                const std::vector<SwiftUI::Shader::Argument>& expected,
                                                double tolerance = 1e-5) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " arguments, expected " << expected.size();
    }
    // The tolerance is absolute up to a magnitude of 1 and relative beyond it: with 1e-5, an
    // expected 0.2 may be off by 0.00001 and an expected 400 by 0.004. NaN is near nothing, not
    // even another NaN.
    auto near = [&](float a, float b) { return std::fabs(double(a) - double(b)) <= tolerance * std::max(1.0, std::fabs(double(b))); };
    for (std::size_t index = 0; index < actual.size(); ++index) {
        const auto& a = actual[index];
        const auto& e = expected[index];
        // Equal kinds must be settled first, because the checks below pick the accessor by
        // `expected` and dereference the same accessor of `actual`.
        if (a.value.index() != e.value.index()) {
            return ::testing::AssertionFailure() << "argument " << index << " is of another kind";
        }
        if (const auto* number = e.number(); number && !near(*a.number(), *number)) {
            return ::testing::AssertionFailure() << "argument " << index << " is " << *a.number() << ", expected " << *number;
        }
        if (const auto* pair = e.pair(); pair && !(near(a.pair()->x, pair->x) && near(a.pair()->y, pair->y))) {
            return ::testing::AssertionFailure() << "argument " << index << " is (" << a.pair()->x << ", " << a.pair()->y
                                                 << "), expected (" << pair->x << ", " << pair->y << ")";
        }
        if (const auto* array = e.array()) {
            const auto& values = *a.array();
            if (values.size() != array->size()) {
                return ::testing::AssertionFailure() << "argument " << index << " has " << values.size()
                                                     << " numbers, expected " << array->size();
            }
            for (std::size_t k = 0; k < values.size(); ++k) {
                if (!near(values[k], (*array)[k])) {
                    return ::testing::AssertionFailure() << "argument " << index << " number " << k << " is " << values[k]
                                                         << ", expected " << (*array)[k];
                }
            }
        }
        // Colours are compared with ==, so `tolerance` has no part in this check.
        if (const auto* color = e.colorValue(); color && !(*a.colorValue() == *color)) {
            return ::testing::AssertionFailure() << "argument " << index << " is another colour";
        }
    }
    return ::testing::AssertionSuccess();
}

// Taking doubles lets callers write values such as 1.0 / 3, which a braced vector of floats could
// reject as narrowing when they are not constants.
inline std::vector<float> floats(std::initializer_list<double> values) {
    return std::vector<float>(values.begin(), values.end());
}

} // namespace BorderBeamTesting

namespace BorderBeamTesting {

// The shipped set, shared.
inline std::shared_ptr<const BorderBeamKit::BeamSpec> shippedBeamSpec() {
    static const auto spec = std::make_shared<const BorderBeamKit::BeamSpec>(BorderBeamKit::BeamSpec::builtIn());
    return spec;
}

} // namespace BorderBeamTesting
