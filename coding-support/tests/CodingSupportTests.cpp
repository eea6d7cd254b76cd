/*
 * Checks key conversion, keyed encoding and decoding, generic JSON values and closure-based
 * transforms against literal expected results. A small sample struct takes the keyed containers
 * through a round trip from older stored names to current ones. The remaining tests call the value
 * types directly and concentrate on boundaries where kinds, names or absent values could be
 * confused.
 */
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"
#include "coding-support/Values/AnyDecodable.hpp"
#include "coding-support/Values/TransformOf.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace CodingSupportTests {

using namespace CodingSupport;
using nlohmann::json;

TEST(AlternativeKey, GivesTheSnakeOrCamelVariant) {
    struct Case {
        const char* name;
        std::optional<std::string> variant;
    };
    // The last four names have no variant: pid and sfsymbol contain neither capitals nor
    // underscores, while ___ and _private come back from the conversion unchanged.
    const Case cases[] = {
        {"layoutSnapshot", "layout_snapshot"},
        {"layout_snapshot", "layoutSnapshot"},
        {"USER_NAME", "userName"},
        {"a__b", "aB"},
        {"_is_hidden_", "_isHidden_"},
        {"targetSpaceUUID", "target_space_u_u_i_d"},
        {"Name", "name"},
        {"Current Space", "current _space"},
        {"pid", std::nullopt},
        {"sfsymbol", std::nullopt},
        {"___", std::nullopt},
        {"_private", std::nullopt},
    };
    for (const auto& [name, variant] : cases) {
        EXPECT_EQ(alternativeKey(name), variant) << name;
    }
    // Called directly, the conversions return an unchanged name as it is; `alternativeKey` would
    // turn that into nothing.
    EXPECT_EQ(snakeToCamelKey("___"), "___");
    EXPECT_EQ(camelToSnakeKey("pid"), "pid");
}

namespace {

// The three members cover a plain, an optional and a defaulted value.
struct Binding {
    Foundation::UUID id;
    std::optional<std::string> layoutSnapshot;
    bool isHidden = false;
};

// The JSON library finds this function and `to_json` by argument-dependent lookup, so both must
// stay in the namespace of `Binding`. `old.get<Binding>()` and `json(binding)` in the test below
// end up here and there.
void from_json(const json& stored, Binding& binding) {
    KeyedDecodingContainer container(stored);
    binding.id = container.decodeForAlternativeKeys<Foundation::UUID>({"id"});
    binding.layoutSnapshot = container.decodeForAlternativeKeys<std::optional<std::string>>(
        {"layoutSnapshot", "flowLayout", "layoutSnapshot"});
    binding.isHidden = container.decodeForAlternativeKeysOrDefault({"isHidden"}, false);
}

void to_json(json& stored, const Binding& binding) {
    KeyedEncodingContainer container(stored);
    container.encodeForAlternativeKeys(binding.id, {"id"});
    container.encodeForAlternativeKeys(binding.layoutSnapshot,
                                       {"layoutSnapshot", "flowLayout", "layoutSnapshot"});
    container.encodeForAlternativeKeys(binding.isHidden, {"isHidden"});
}

} // namespace

TEST(KeyedEncodingContainer, WritesTheFirstNameOnlyAndLeavesAbsentValuesOut) {
    // The input avoids the current names: flowLayout is the second name in its list, and is_hidden
    // is the snake_case variant of isHidden. Its value is the text "true", so the test also needs
    // the conversion from text to boolean.
    json old = {
        {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"flowLayout", "tiles"}, {"is_hidden", "true"}};
    Binding binding = old.get<Binding>();
    EXPECT_EQ(binding.layoutSnapshot, "tiles");
    EXPECT_TRUE(binding.isHidden);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(json(binding), (json{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                                   {"layoutSnapshot", "tiles"},
                                   {"isHidden", true}}));
    // The key has to be missing altogether; a stored null would still make `contains` return true.
    binding.layoutSnapshot.reset();
    EXPECT_FALSE(json(binding).contains("layoutSnapshot"));
}

TEST(KeyedEncodingContainer, WritesUnderTheFirstNestedPath) {
    json stored;
    KeyedEncodingContainer container(stored);
    container.encodeForAlternativeKeys(5, {"flat"}, {"outer.inner.value", "other.value"});
    // This path shares outer.inner with the previous write, so it must add to the existing object;
    // replacing it would lose the 5.
    container.encodeForAlternativeKeys(6, {"second"}, {"outer.inner.second"});
    // Neither flat nor second appears at the top level, nor does other.value: with nested paths
    // given, only the first path is written.
    EXPECT_EQ(stored, (json{{"outer", {{"inner", {{"value", 5}, {"second", 6}}}}}}));
}

TEST(AnyDecodable, ReadsEveryKindInOrder) {
    // 9223372036854775808 is INT64_MAX + 1, the smallest integer that has to stay unsigned.
    auto value =
        AnyDecodable::read(json::parse(R"([1, null, "a", 9223372036854775808, 1.5, 3.0, true, {"k": []}])"));
    const auto* list = value.getIf<AnyDecodable::List>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 8u);
    EXPECT_EQ((*list)[0], AnyDecodable(std::int64_t{1}));
    EXPECT_EQ((*list)[1], AnyDecodable(AnyDecodable::NullMarker{}));
    EXPECT_EQ((*list)[2], AnyDecodable(std::string("a")));
    EXPECT_EQ((*list)[3], AnyDecodable(std::uint64_t{9223372036854775808ULL}));
    EXPECT_EQ((*list)[4], AnyDecodable(1.5));
    // 3.0 was folded into a signed integer, which is also why the description below shows 3 and
    // not 3.0.
    EXPECT_EQ((*list)[5], AnyDecodable(std::int64_t{3}));
    EXPECT_EQ((*list)[6], AnyDecodable(true));
    EXPECT_EQ((*list)[7], AnyDecodable(AnyDecodable::Object{{"k", AnyDecodable(AnyDecodable::List{})}}));
    EXPECT_EQ(value.description(), R"([1, <null>, "a", 9223372036854775808, 1.5, 3, true, ["k": []]])");
}

TEST(AnyDecodable, EqualityAndHashingFollowKindAndContent) {
    EXPECT_NE(AnyDecodable(std::int64_t{1}), AnyDecodable(std::uint64_t{1}));
    EXPECT_NE(AnyDecodable(std::int64_t{1}), AnyDecodable(1.0));
    EXPECT_EQ(AnyDecodable(0.0), AnyDecodable(-0.0));
    EXPECT_EQ(std::hash<AnyDecodable>{}(AnyDecodable(0.0)), std::hash<AnyDecodable>{}(AnyDecodable(-0.0)));
    // Integers built in code are stored as signed JSON numbers and parsed ones as unsigned. The
    // comparison with the parsed object therefore holds only because `read` brings both to signed.
    auto object = AnyDecodable::read(json{{"a", 1}, {"b", {1, 2}}});
    EXPECT_EQ(object, AnyDecodable::read(json::parse(R"({"b": [1, 2], "a": 1})")));
    // The set keeps one element only if the two objects agree in hash as well as in equality.
    std::unordered_set<AnyDecodable> set{object, AnyDecodable::read(json{{"b", {1, 2}}, {"a", 1}})};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(AnyDecodable::fromOptional(std::nullopt).description(), "nil");
    // An absent value and a stored null hash alike, so equality alone separates them.
    EXPECT_NE(AnyDecodable::fromOptional(std::nullopt), AnyDecodable(AnyDecodable::NullMarker{}));
    EXPECT_EQ(AnyDecodable(std::string("x")).debugDescription(), "AnyDecodable(\"x\")");
}

TEST(TransformOf, ConvertsBothWaysAndFallsBack) {
    auto transform = TransformOf<int, std::string>::make(
        [](const std::optional<std::string>& text) -> std::optional<int> {
            // std::stoi throws on empty text, so that case has to return before the call.
            if (!text || text->empty()) {
                return std::nullopt;
            }
            return std::stoi(*text);
        },
        [](const std::optional<int>& value) -> std::optional<std::string> {
            return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
        });
    EXPECT_EQ(transform->transformFromJSON(std::optional<std::string>("12")), 12);
    // The empty text converts to nothing, so the fallback 7 comes back; the call above has no
    // fallback and returns an optional.
    EXPECT_EQ(transform->transformFromJSON(std::optional<std::string>(""), 7), 7);
    EXPECT_EQ(transform->transformToJSON(3), "3");
}

} // namespace CodingSupportTests
