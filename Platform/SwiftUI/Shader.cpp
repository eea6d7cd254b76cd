/*
 * Binds shader names listed in a bundle's library file to code that modules register in one
 * process-wide table. A library stores names alone and the table is searched at each lookup, so
 * code may be registered after the library is made. The table's mutex guards both registration and
 * lookup.
 */
#include "Platform/SwiftUI/Shader.hpp"

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"

#include <algorithm>
#include <mutex>

namespace SwiftUI {

namespace {

struct CompiledShaders {
    std::mutex mutex;
    // The transparent comparison lets `find` take a `string_view` without building a string.
    std::map<std::string, CompiledColorEffect, std::less<>> code;
};

// Built on first call, so registering during static initialisation works in whatever order files
// initialise.
CompiledShaders& compiledShaders() {
    static CompiledShaders shaders;
    return shaders;
}

} // namespace

void registerCompiledShader(std::string name, CompiledColorEffect code) {
    auto& shaders = compiledShaders();
    std::lock_guard lock(shaders.mutex);
    shaders.code[std::move(name)] = code;
}

ShaderLibrary ShaderLibrary::bundle(const Foundation::Bundle& bundle) {
    ShaderLibrary library;
    auto url = bundle.url(fileName, fileExtension);
    if (!url) {
        return library;
    }
    try {
        auto json = Foundation::JSONDecoder::parse(Foundation::readWholeFile(url->path()).view());
        // A root that is not an object gives `end()`, so the next test rejects it like a missing
        // key.
        auto functions = json.is_object() ? json.find("functions") : json.end();
        if (functions == json.end() || !functions->is_array()) {
            return library;
        }
        for (const auto& name : *functions) {
            // Other entries are skipped: ["a", 3, "b"] gives a and b.
            if (name.is_string()) {
                library.names_.push_back(name.get<std::string>());
            }
        }
    } catch (const Foundation::Error&) {
        // An unreadable library holds no functions.
    }
    return library;
}

std::optional<ShaderFunction> ShaderLibrary::function(std::string_view name) const {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
        return std::nullopt;
    }
    auto& shaders = compiledShaders();
    std::lock_guard lock(shaders.mutex);
    auto found = shaders.code.find(name);
    // Null code counts as absent, so a returned function can be called.
    if (found == shaders.code.end() || found->second == nullptr) {
        return std::nullopt;
    }
    return ShaderFunction(std::string(name), found->second);
}

} // namespace SwiftUI
