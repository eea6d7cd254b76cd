/*
 * Wraps a script's source, compiles it on first need and runs it on the installed host. Running
 * goes through compiling, and both report failure by return value plus an optional error record,
 * so exceptions derived from `std::exception` that the run throws end here. A successful call
 * leaves the caller's error record as it was.
 */
#include "Platform/Foundation/AppleScript/NSAppleScript.hpp"

#include "Platform/Foundation/AppleScript/AppleScriptProgram.hpp"

namespace {

std::string quotedInDescription(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Quotes and backslashes get a backslash in front, so a"b becomes "a\"b" and the closing
        // quote stays unambiguous.
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string NSAppleScriptErrorInfo::description() const {
    std::string text = "{\n";
    text += "    NSAppleScriptErrorBriefMessage = " + quotedInDescription(briefMessage) + ";\n";
    text += "    NSAppleScriptErrorMessage = " + quotedInDescription(message) + ";\n";
    text += "    NSAppleScriptErrorNumber = " + std::to_string(number) + ";\n";
    if (range) {
        text += "    NSAppleScriptErrorRange = \"NSRange: {" + std::to_string(range->first) + ", " +
                std::to_string(range->second) + "}\";\n";
    }
    return text + "}";
}

std::shared_ptr<NSAppleScript> NSAppleScript::initWithSource(std::string source) {
    if (source.find('\0') != std::string::npos) {
        return nullptr;
    }
    return std::shared_ptr<NSAppleScript>(new NSAppleScript(std::move(source)));
}

bool NSAppleScript::compileAndReturnError(std::optional<NSAppleScriptErrorInfo>* errorInfo) {
    // A compiled program is kept and reused. A failed compile leaves `program_` null, so the next
    // call compiles again.
    if (program_) {
        return true;
    }
    AppleScriptProgram::CompileError error;
    program_ = AppleScriptProgram::compile(source_, error);
    if (!program_ && errorInfo) {
        *errorInfo = NSAppleScriptErrorInfo{error.message, error.message, -2741,
                                            std::pair(error.location, error.length)};
    }
    return program_ != nullptr;
}

NSAppleEventDescriptorRef NSAppleScript::executeAndReturnError(std::optional<NSAppleScriptErrorInfo>* errorInfo) {
    // The compile step has already filled `errorInfo`, so nothing is added here.
    if (!compileAndReturnError(errorInfo)) {
        return NSAppleEventDescriptor::nullDescriptor();
    }
    try {
        return program_->run(installedAppleScriptHost());
    } catch (const AppleScriptError& error) {
        // A script error keeps the number it was thrown with; other standard exceptions get -2700
        // below.
        if (errorInfo) {
            *errorInfo = NSAppleScriptErrorInfo{error.what(), error.what(), error.number(), std::nullopt};
        }
    } catch (const std::exception& error) {
        if (errorInfo) {
            *errorInfo = NSAppleScriptErrorInfo{error.what(), error.what(), -2700, std::nullopt};
        }
    }
    return NSAppleEventDescriptor::nullDescriptor();
}
