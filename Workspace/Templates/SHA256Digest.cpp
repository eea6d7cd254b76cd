/*
 * Computes SHA-256 digests with CommonCrypto, in one call for bytes in memory and piece by piece
 * for a file, and both share the same conversion to text.
 */
#include "Workspace/Templates/SHA256Digest.hpp"

#include "Platform/CommonCrypto/CommonDigest.hpp"
#include "Platform/Foundation/Processes/FileHandle.hpp"

namespace Workspace {
namespace {

// The high four bits come first and leading zeros are kept: the byte 0x0A gives "0a", so the text
// is always 64 characters long.
std::string hex(const unsigned char (&digest)[CC_SHA256_DIGEST_LENGTH]) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

} // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256_CTX context;
    CC_SHA256_Init(&context);
    CC_SHA256_Update(&context, bytes.data(), static_cast<CC_LONG>(bytes.size()));
    CC_SHA256_Final(digest, &context);
    return hex(digest);
}

std::string sha256Hex(const Foundation::URL& file) {
    auto handle = Foundation::FileHandle::forReading(file);
    CC_SHA256_CTX context;
    CC_SHA256_Init(&context);
    // An empty chunk marks the end of the file. Only one chunk is held at a time.
    for (auto chunk = handle.availableData(); !chunk.empty(); chunk = handle.availableData()) {
        CC_SHA256_Update(&context, chunk.data(), static_cast<CC_LONG>(chunk.size()));
    }
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256_Final(digest, &context);
    return hex(digest);
}

} // namespace Workspace
