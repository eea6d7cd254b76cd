#pragma once

#include "Platform/Foundation/AppleScript/AppleScriptHost.hpp"
#include "Platform/Foundation/AppleScript/NSAppleEventDescriptor.hpp"

#include <memory>
#include <optional>
#include <string>

// The small AppleScript of the simulated Mac: tell blocks (one line or a block) addressing an application by name
// or id; activate; make new window or document; open a file, URL or list of them; id of window n, of front window,
// of every window; count of windows; close every window; System Events' keystroke with "command down" (alone or
// in a list of modifiers) and its UI scripting of a window's attribute (`tell process "Name"`, `set value of
// attribute "AXFullScreen" of window 1 [of process "Name"] to true`, and the value read the same way); set and
// return; text, numbers, truth values, missing value, lists and records, their
// properties ("documentPath of info") and items. Anything else fails to compile.
class AppleScriptProgram {
public:
    struct CompileError {
        std::string message;
        // The offending range of the source, in bytes.
        std::size_t location = 0;
        std::size_t length = 0;
    };

    // Nothing, with the error in `error`, for a script outside the subset.
    static std::shared_ptr<AppleScriptProgram> compile(const std::string& source, CompileError& error);

    // Runs on `host` (nothing: every application command fails); the result of the last statement or of
    // `return`. Throws `AppleScriptError`.
    NSAppleEventDescriptorRef run(const std::shared_ptr<AppleScriptHost>& host) const;

    // The result as osascript prints it: text as is, lists joined by ", ", missing value as "missing value".
    static std::string printed(const NSAppleEventDescriptorRef& result);

    struct Statement;
    ~AppleScriptProgram();

private:
    AppleScriptProgram() = default;
    std::vector<std::shared_ptr<Statement>> statements_;
};
