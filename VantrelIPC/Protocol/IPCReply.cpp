/*
 * Converts a reply to and from its tagged JSON object. The writer fills one payload object
 * according to the case held and wraps it under the case key; the reader turns that key back into
 * an index and rebuilds the case. The switch labels follow the order of IPCReply::caseKeys.
 */
#include "VantrelIPC/Protocol/IPCReply.hpp"

#include "VantrelIPC/Protocol/LayoutCoding.hpp"
#include "VantrelIPC/Protocol/TaggedUnionCoding.hpp"

namespace VantrelIPC {

using nlohmann::json;

void to_json(json& out, const IPCReply& reply) {
    // Starting from an object rather than null matters for the cases that add nothing: success
    // becomes {"success": {}}, which the reader's object check accepts.
    json payload = json::object();
    std::visit(
        [&payload](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, IPCReply::LayoutState>) {
                payload["_0"] = value.state;
            } else if constexpr (std::is_same_v<T, IPCReply::Layout>) {
                // An empty string still counts as text and is written as "_0": "", so it stays
                // distinct from no text.
                if (value.snapshot) {
                    payload["_0"] = *value.snapshot;
                }
            } else if constexpr (std::is_same_v<T, IPCReply::Boolean>) {
                payload["_0"] = value.value;
            } else if constexpr (std::is_same_v<T, IPCReply::Failure>) {
                payload["_0"] = value.error;
            }
        },
        reply.value);
    out = TaggedUnionCoding::caseObject(reply.caseKey(), std::move(payload));
}

void from_json(const json& in, IPCReply& reply) {
    using TaggedUnionCoding::member;
    auto tag = TaggedUnionCoding::caseIndex(in, IPCReply::caseKeys, "IPCReply");
    const auto& payload = TaggedUnionCoding::payload(in, IPCReply::caseKeys[tag]);
    switch (tag) {
    case 0:
        // Members inside the payload are ignored, but the payload itself must already have passed
        // as an object.
        reply = IPCReply::success();
        break;
    case 1:
        reply = IPCReply::layoutState(
            member<VantrelLayoutState>(payload, "_0", LayoutCoding::strict<VantrelLayoutState>));
        break;
    case 2: {
        // No text is no "_0" or a null one.
        auto text = payload.find("_0");
        // `member` cannot serve here because it throws on a missing or null value, which this case
        // accepts.
        IPCReply::Layout layout;
        if (text != payload.end() && !text->is_null()) {
            if (!text->is_string()) {
                TaggedUnionCoding::throwUnreadablePayload("_0");
            }
            layout.snapshot.emplace(text->get_ref<const std::string&>());
        }
        reply.value = std::move(layout);
        break;
    }
    case 3:
        // A false value is not mistaken for a failed read, since `member` tests the optional and
        // not the bool inside it.
        reply = IPCReply::boolean(member<bool>(payload, "_0", LayoutCoding::strict<bool>));
        break;
    default: {
        // Not a strict read that drops the reason: an unknown text is corrupted data.
        auto text = payload.find("_0");
        if (text == payload.end() || text->is_null()) {
            TaggedUnionCoding::throwMissingPayload("_0");
        }
        reply = IPCReply::failure(text->get<VantrelIPCError>());
        break;
    }
    }
}

} // namespace VantrelIPC
