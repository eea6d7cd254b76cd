/*
 * Turns a custom template definition into the text of its YAML file. `yamlText` builds a tree of
 * nodes in the order the keys are to appear and has the emitter write it. The emitted text is then
 * split into lines again, because the blank lines between sections are added to the text and are
 * not part of the tree.
 */
#include "Workspace/Templates/CustomTemplateDefinition.hpp"

#include "Workspace/Templates/YAML/YAMLEmitter.hpp"

namespace Workspace {
namespace {

// An operation with a script becomes a mapping of one key, such as `shell: ...`, while one without
// a script is a plain string such as `reuseExisting`. `commandN` leaves the switch for the last
// return, so every path yields a node.
YAMLNodePointer operationNode(const AppTemplateOperation& operation) {
    switch (operation.kind) {
    case AppTemplateOperation::Kind::shell:
        return YAMLNode::makeMapping(
            {{YAMLNode::makeString("shell"), YAMLNode::makeString(operation.script)}});
    case AppTemplateOperation::Kind::appleScript:
        return YAMLNode::makeMapping(
            {{YAMLNode::makeString("appleScript"), YAMLNode::makeString(operation.script)}});
    case AppTemplateOperation::Kind::reuseExisting:
        return YAMLNode::makeString("reuseExisting");
    case AppTemplateOperation::Kind::commandN:
        break;
    }
    return YAMLNode::makeString("commandN");
}

// The line feed is left out because the caller has already split the text at it.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

CustomTemplateDefinition CustomTemplateDefinition::from(const AppTemplate& appTemplate) {
    return {appTemplate.bundleIds,
            appTemplate.argumentPolicy,
            appTemplate.captureArguments,
            appTemplate.resolveWindow,
            appTemplate.launchApplicationOperation,
            appTemplate.openNewWindowOperation};
}

std::string CustomTemplateDefinition::yamlText() const {
    std::vector<YAMLNodePointer> patterns;
    for (const auto& pattern : bundleIds) {
        patterns.push_back(YAMLNode::makeString(pattern));
    }
    std::vector<std::pair<YAMLNodePointer, YAMLNodePointer>> entries;
    entries.emplace_back(YAMLNode::makeString("bundleIds"), YAMLNode::makeSequence(std::move(patterns)));
    entries.emplace_back(YAMLNode::makeString("args"), YAMLNode::makeString(std::string(stringValue(args))));
    // An absent optional operation leaves out its key altogether instead of writing a null.
    if (captureArguments) {
        entries.emplace_back(YAMLNode::makeString("captureArguments"), operationNode(*captureArguments));
    }
    if (resolveWindow) {
        entries.emplace_back(YAMLNode::makeString("resolveWindow"), operationNode(*resolveWindow));
    }
    entries.emplace_back(YAMLNode::makeString("launchApplication"), operationNode(launchApplication));
    entries.emplace_back(YAMLNode::makeString("openNewWindow"), operationNode(openNewWindow));
    return insertingSectionBreaks(YAMLEmitter::emit(*YAMLNode::makeMapping(std::move(entries))));
}

// For the lines `args: none` and `launchApplication:`, an empty line goes between the two. Running
// it again on the result changes nothing, since the key then follows an empty line.
std::string insertingSectionBreaks(std::string_view yaml) {
    static constexpr std::string_view sectionKeys[] = {
        "captureArguments:", "resolveWindow:", "launchApplication:", "openNewWindow:"};
    std::vector<std::string_view> output;
    std::size_t start = 0;
    for (;;) {
        auto end = yaml.find('\n', start);
        std::string_view line =
            yaml.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only keys at the start of a line count. A script line reading `openNewWindow:` inside an
        // indented literal block starts with a space and gets no break, which would otherwise
        // alter the script.
        if (!line.empty() && !isWhiteSpace(line.front())) {
            std::string key(line.substr(0, line.find(':')));
            key.push_back(':');
            bool isSection = false;
            for (auto section : sectionKeys) {
                isSection = isSection || key == section;
            }
            if (isSection && !output.empty() && !output.back().empty()) {
                output.push_back({});
            }
        }
        // Text ending in a line feed gives an empty last piece here, so joining the pieces
        // restores that final line feed.
        output.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i > 0) {
            joined.push_back('\n');
        }
        joined.append(output[i]);
    }
    return joined;
}

} // namespace Workspace
