/*
 * Turns libyaml's event stream into a tree of shared nodes. `parseSingleDocument` reads the stream
 * and document start events, then lends the same `EventParser` to a `TreeBuilder`, which consumes
 * everything up to the document's end event. Open collections wait on a stack, and each finished
 * node goes through `complete`, which attaches it to the collection on top or makes it the root.
 * Sizes and heights are added up on the way, so an alias can be measured against the limits
 * without walking its target.
 */
#include "Workspace/Templates/YAML/YAMLParser.hpp"

#include "Workspace/Templates/YAML/YAMLError.hpp"
#include "Workspace/Templates/YAML/YAMLScalarResolver.hpp"

#include <yaml.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Workspace::YAMLParser {
namespace {

constexpr std::string_view standardTagPrefix = "tag:yaml.org,2002:";

// Owns the libyaml parser and the one current event. libyaml reads the input in place, so the text
// must outlive this object.
class EventParser {
public:
    explicit EventParser(std::string_view text) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    ~EventParser() {
        if (hasEvent_) {
            yaml_event_delete(&event_);
        }
        yaml_parser_delete(&parser_);
    }
    // A copy would share libyaml's buffers and free them a second time.
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    // The reference points at the single event slot, so it and the strings inside it are valid
    // only until the next call. Handlers must copy what they keep.
    const yaml_event_t& next() {
        if (hasEvent_) {
            yaml_event_delete(&event_);
            // Cleared before parsing, so that a failed parse, which throws below, does not leave
            // the destructor an event to delete again.
            hasEvent_ = false;
        }
        if (!yaml_parser_parse(&parser_, &event_)) {
            throw YAMLError(describeProblem());
        }
        hasEvent_ = true;
        return event_;
    }

private:
    std::string describeProblem() const {
        std::string text = parser_.problem != nullptr ? parser_.problem : "unknown problem";
        if (parser_.context != nullptr) {
            text = std::string(parser_.context) + ": " + text;
        }
        return text + " (line " + std::to_string(parser_.problem_mark.line + 1) + ", column " +
               std::to_string(parser_.problem_mark.column + 1) + ")";
    }

    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool hasEvent_ = false;
};

// libyaml leaves an absent tag or anchor null; here it becomes an empty string, which callers take
// as "none".
std::string stringOf(const yaml_char_t* text) {
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string where(const yaml_event_t& event) {
    return " (line " + std::to_string(event.start_mark.line + 1) + ", column " +
           std::to_string(event.start_mark.column + 1) + ")";
}

// A node as built, with the size and height it has once its aliases are expanded.
struct Built {
    YAMLNodePointer node;
    // Counts the node itself and everything below it, a shared node once per use. A sequence of
    // two scalars has a count of 3 and a height of 2.
    std::size_t expandedCount = 1;
    std::size_t height = 1;
};

YAMLNodePointer scalarNode(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    // Built with the explicit length because an escaped NUL in a double-quoted scalar would
    // otherwise cut the value short.
    std::string value(reinterpret_cast<const char*>(data.value), data.length);
    std::string tag = stringOf(data.tag);
    if (tag.empty() || tag == "!") {
        // The bare "!" tag turns typing off even for a plain scalar: `! 12` is the string "12".
        if (tag.empty() && data.style == YAML_PLAIN_SCALAR_STYLE) {
            return YAMLScalarResolver::resolvePlain(value);
        }
        return YAMLNode::makeString(std::move(value));
    }
    if (!tag.starts_with(standardTagPrefix)) {
        // A tag of another vocabulary: the text as it stands.
        return YAMLNode::makeString(std::move(value));
    }
    std::string_view name = std::string_view(tag).substr(standardTagPrefix.size());
    if (name == "str") {
        return YAMLNode::makeString(std::move(value));
    }
    if (name == "binary") {
        auto node = std::make_shared<YAMLNode>();
        node->kind = YAMLNode::Kind::binary;
        node->text = std::move(value);
        return node;
    }
    // These tags override the quoting: the text is resolved as if plain and must come out as the
    // named type. `!!int "12"` gives the integer 12, while `!!int abc` throws.
    static const std::map<std::string_view, YAMLNode::Kind, std::less<>> typed = {
        {"null", YAMLNode::Kind::null},
        {"bool", YAMLNode::Kind::boolean},
        {"int", YAMLNode::Kind::integer},
        {"float", YAMLNode::Kind::floatingPoint},
        {"timestamp", YAMLNode::Kind::timestamp}};
    auto wanted = typed.find(name);
    if (wanted == typed.end()) {
        return YAMLNode::makeString(std::move(value));
    }
    auto resolved = YAMLScalarResolver::resolvePlain(value);
    // An integer too large for 64 bits still satisfies the int tag, and keeps its out-of-range
    // kind.
    bool integerLike =
        wanted->second == YAMLNode::Kind::integer && resolved->kind == YAMLNode::Kind::outOfRangeInteger;
    if (resolved->kind != wanted->second && !integerLike) {
        throw YAMLError("the value \"" + value + "\" is not a " + std::string(name) + where(event));
    }
    return resolved;
}

class TreeBuilder {
public:
    explicit TreeBuilder(Limits limits) : limits_(limits) {}

    // Reads the events of one document, after its start event, up to and including its end event.
    std::optional<YAMLNodePointer> document(EventParser& events) {
        std::optional<Built> root;
        for (;;) {
            const auto& event = events.next();
            switch (event.type) {
            case YAML_DOCUMENT_END_EVENT:
                if (!root) {
                    return std::nullopt;
                }
                return root->node;
            case YAML_SCALAR_EVENT:
                complete(Built{scalarNode(event)}, event, root);
                break;
            case YAML_ALIAS_EVENT:
                alias(event, root);
                break;
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                open(event);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                close(event, root);
                break;
            default:
                throw YAMLError("unexpected event" + where(event));
            }
        }
    }

private:
    struct Open {
        std::shared_ptr<YAMLNode> node;
        std::string anchor;
        std::size_t expandedCount = 1;
        std::size_t height = 1;
        // A key waiting for its value.
        std::optional<YAMLNodePointer> pendingKey;
    };

    void open(const yaml_event_t& event) {
        // The collection about to open counts as a level: with a depth of 512, the 512th nested
        // collection opens and the 513th throws.
        if (stack_.size() + 1 > limits_.depth) {
            throw YAMLError("the document nests deeper than " + std::to_string(limits_.depth) + " levels" +
                            where(event));
        }
        Open opened;
        opened.node = std::make_shared<YAMLNode>();
        bool isMapping = event.type == YAML_MAPPING_START_EVENT;
        const yaml_char_t* anchor =
            isMapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        std::string tag = stringOf(isMapping ? event.data.mapping_start.tag : event.data.sequence_start.tag);
        // A set arrives as a mapping event and is told apart only by its tag; its members are
        // stored as the keys of `entries`. Other collection tags have no effect.
        opened.node->kind = !isMapping                                      ? YAMLNode::Kind::sequence
                            : tag == std::string(standardTagPrefix) + "set" ? YAMLNode::Kind::set
                                                                            : YAMLNode::Kind::mapping;
        opened.anchor = stringOf(anchor);
        stack_.push_back(std::move(opened));
    }

    // The collection is popped first, so that `complete` finds its parent on top of the stack. Its
    // anchor is recorded only now, so an alias inside the collection cannot refer to the
    // collection itself, and the shared pointers never form a cycle.
    void close(const yaml_event_t& event, std::optional<Built>& root) {
        Open closed = std::move(stack_.back());
        stack_.pop_back();
        complete(Built{closed.node, closed.expandedCount, closed.height}, event, root, closed.anchor);
    }

    void alias(const yaml_event_t& event, std::optional<Built>& root) {
        std::string name = stringOf(event.data.alias.anchor);
        auto found = anchors_.find(name);
        if (found == anchors_.end()) {
            throw YAMLError("unknown alias \"" + name + "\"" + where(event));
        }
        const Built& target = found->second;
        // The total runs over the whole document. With a limit of 10,000 and a target of 100
        // nodes, a hundred aliases pass and the next one throws.
        aliasedNodes_ += target.expandedCount;
        if (aliasedNodes_ > limits_.aliasedNodes) {
            throw YAMLError("aliases expand the document by more than " +
                            std::to_string(limits_.aliasedNodes) + " nodes" + where(event));
        }
        // The target's height is added to the collections open here: with 10 open and a depth of
        // 512, a target of height 502 passes and one of 503 does not.
        if (stack_.size() + target.height > limits_.depth) {
            throw YAMLError("the document nests deeper than " + std::to_string(limits_.depth) + " levels" +
                            where(event));
        }
        complete(target, event, root, {}, false);
    }

    // Hands a finished node to its parent (or makes it the root) and records its anchor.
    void complete(const Built& built, const yaml_event_t& event, std::optional<Built>& root,
                  const std::string& anchor = {}, bool mayAnchor = true) {
        if (mayAnchor) {
            std::string scalarAnchor =
                event.type == YAML_SCALAR_EVENT ? stringOf(event.data.scalar.anchor) : anchor;
            if (!scalarAnchor.empty()) {
                // A reused anchor name replaces the earlier one for later aliases; aliases already
                // resolved keep their node.
                anchors_[scalarAnchor] = built;
            }
        }
        if (stack_.empty()) {
            root = built;
            return;
        }
        auto& parent = stack_.back();
        // The count is held at one past the alias limit. That keeps repeated doubling through
        // aliases from overflowing it, yet an alias to such a node still fails the check. A large
        // document without aliases is not refused.
        parent.expandedCount = std::min(parent.expandedCount + built.expandedCount, saturated());
        parent.height = std::max(parent.height, built.height + 1);
        if (parent.node->kind == YAMLNode::Kind::sequence) {
            parent.node->items.push_back(built.node);
        } else if (!parent.pendingKey) {
            // Mapping children arrive alternately as key and value: the first is parked here, the
            // second completes the entry. The key may itself be a collection.
            parent.pendingKey = built.node;
        } else {
            parent.node->entries.emplace_back(*parent.pendingKey, built.node);
            parent.pendingKey.reset();
        }
    }

    std::size_t saturated() const { return limits_.aliasedNodes + 1; }

    Limits limits_;
    std::vector<Open> stack_;
    std::map<std::string, Built> anchors_;
    std::size_t aliasedNodes_ = 0;
};

} // namespace

std::optional<YAMLNodePointer> parseSingleDocument(std::string_view text, Limits limits) {
    EventParser events(text);
    if (events.next().type != YAML_STREAM_START_EVENT) {
        throw YAMLError("the stream does not start");
    }
    std::optional<YAMLNodePointer> document;
    bool sawDocument = false;
    for (;;) {
        const auto& event = events.next();
        if (event.type == YAML_STREAM_END_EVENT) {
            return document;
        }
        if (event.type != YAML_DOCUMENT_START_EVENT) {
            throw YAMLError("expected a document" + where(event));
        }
        // A second document is noticed only after the first has been built, so an error inside the
        // first is reported instead.
        if (sawDocument) {
            throw YAMLError("the stream holds more than one document" + where(event));
        }
        sawDocument = true;
        // `document` consumes the end event too, so the loop continues with either the stream's
        // end or another document's start.
        document = TreeBuilder(limits).document(events);
    }
}

} // namespace Workspace::YAMLParser
