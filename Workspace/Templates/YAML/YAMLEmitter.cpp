#include "Workspace/Templates/YAML/YAMLEmitter.hpp"

#include "Workspace/Templates/YAML/YAMLError.hpp"
#include "Workspace/Templates/YAML/YAMLScalarResolver.hpp"

#include <yaml.h>

namespace Workspace::YAMLEmitter {
namespace {

class Emitter {
public:
    Emitter() {
        if (!yaml_emitter_initialize(&emitter_)) {
            throw YAMLError("the emitter cannot be created");
        }
        yaml_emitter_set_output(&emitter_, &Emitter::write, &output_);
        yaml_emitter_set_unicode(&emitter_, 1);
        yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
        yaml_emitter_set_indent(&emitter_, 2);
        yaml_emitter_set_width(&emitter_, 80);
    }
    ~Emitter() { yaml_emitter_delete(&emitter_); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    std::string document(const YAMLNode& root) {
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        emit(event);
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        emit(event);
        node(root);
        yaml_document_end_event_initialize(&event, 1);
        emit(event);
        yaml_stream_end_event_initialize(&event);
        emit(event);
        if (!yaml_emitter_flush(&emitter_)) {
            fail();
        }
        return std::move(output_);
    }

private:
    static int write(void* data, unsigned char* buffer, size_t size) {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
        return 1;
    }

    [[noreturn]] void fail() const {
        throw YAMLError(emitter_.problem != nullptr ? emitter_.problem : "the document cannot be written");
    }

    // The emitter takes the event over, also when it fails.
    void emit(yaml_event_t& event) {
        if (!yaml_emitter_emit(&emitter_, &event)) {
            fail();
        }
    }

    void node(const YAMLNode& value) {
        yaml_event_t event;
        switch (value.kind) {
        case YAMLNode::Kind::string:
            string(value.text);
            return;
        case YAMLNode::Kind::sequence:
            yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_FLOW_SEQUENCE_STYLE);
            emit(event);
            for (const auto& item : value.items) {
                node(*item);
            }
            yaml_sequence_end_event_initialize(&event);
            emit(event);
            return;
        case YAMLNode::Kind::mapping:
            yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
            emit(event);
            for (const auto& [key, entry] : value.entries) {
                node(*key);
                node(*entry);
            }
            yaml_mapping_end_event_initialize(&event);
            emit(event);
            return;
        default:
            throw YAMLError("only strings, sequences and mappings are written");
        }
    }

    void string(const std::string& text) {
        yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
        if (text.find('\n') != std::string::npos) {
            style = YAML_LITERAL_SCALAR_STYLE;
        } else if (YAMLScalarResolver::readsAsNonString(text)) {
            style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
        }
        yaml_event_t event;
        if (!yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                          reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                                          static_cast<int>(text.size()), 1, 1, style)) {
            throw YAMLError("a string cannot be written");
        }
        emit(event);
    }

    yaml_emitter_t emitter_{};
    std::string output_;
};

} // namespace

std::string emit(const YAMLNode& root) {
    return Emitter().document(root);
}

} // namespace Workspace::YAMLEmitter
