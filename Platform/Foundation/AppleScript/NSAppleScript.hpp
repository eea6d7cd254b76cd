#pragma once

#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class AppleScriptProgram;

// The error information of a script that failed to compile or run.
struct NSAppleScriptErrorInfo {
    std::string message;      // NSAppleScriptErrorMessage
    std::string briefMessage; // NSAppleScriptErrorBriefMessage
    int number = 0;           // NSAppleScriptErrorNumber
    // NSAppleScriptErrorRange: where in the source, for compile errors.
    std::optional<std::pair<std::size_t, std::size_t>> range;

    // The dictionary's description, one "key = value;" line per entry.
    std::string description() const;

    friend bool operator==(const NSAppleScriptErrorInfo&, const NSAppleScriptErrorInfo&) = default;
};

// An AppleScript compiled and run in this process, over the applications of the simulated Mac (the small
// language of `AppleScriptProgram`). Called on the main thread.
class NSAppleScript {
public:
    // Nothing for a source that cannot be a script (it holds a NUL character).
    static std::shared_ptr<NSAppleScript> initWithSource(std::string source);

    const std::string& source() const { return source_; }
    bool isCompiled() const { return program_ != nullptr; }
    // False, with the error information, for a script outside the language.
    bool compileAndReturnError(std::optional<NSAppleScriptErrorInfo>* errorInfo);
    // Compiles first when needed. The result descriptor; on failure a null descriptor and the error information.
    NSAppleEventDescriptorRef executeAndReturnError(std::optional<NSAppleScriptErrorInfo>* errorInfo);

private:
    explicit NSAppleScript(std::string source) : source_(std::move(source)) {}
    std::string source_;
    std::shared_ptr<AppleScriptProgram> program_;
};
