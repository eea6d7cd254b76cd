/*
 * Checks the digest functions against fixed hex strings and checks the incremental SHA-256 against
 * the one-shot result. The one-shot test also confirms that the returned pointer is the caller's
 * buffer.
 */
#include "Platform/CommonCrypto/CommonDigest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace CommonDigestTests {

namespace {
// Takes the array by reference so that its length is deduced. A plain pointer would not compile
// here.
template <int Length> std::string hex(const unsigned char (&bytes)[Length]) {
    std::string text;
    // Two hex digits plus the terminator that snprintf writes.
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}
} // namespace

TEST(CommonDigest, ComputesKnownDigestsAndReturnsTheOutputBuffer) {
    struct Case {
        std::string input;
        const char* md5;
        const char* sha256;
    };
    // The last input is built with an explicit length of 3 because its embedded zero would cut a
    // plain literal to "a". It shows that hashing follows the length, not a terminator.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b",
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& test : cases) {
        unsigned char md5[CC_MD5_DIGEST_LENGTH];
        unsigned char sha[CC_SHA256_DIGEST_LENGTH];
        EXPECT_EQ(CC_MD5(test.input.data(), static_cast<CC_LONG>(test.input.size()), md5), md5);
        EXPECT_EQ(CC_SHA256(test.input.data(), static_cast<CC_LONG>(test.input.size()), sha), sha);
        EXPECT_EQ(hex(md5), test.md5) << "md5 of " << test.input.size() << " bytes";
        EXPECT_EQ(hex(sha), test.sha256) << "sha256 of " << test.input.size() << " bytes";
    }
}

TEST(CommonDigest, ASHA256FedInPiecesEqualsTheOneShotDigest) {
    std::string input(100000, 'x');
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<char>(i * 7);
    }
    unsigned char whole[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256(input.data(), static_cast<CC_LONG>(input.size()), whole);
    unsigned char pieces[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256_CTX context;
    EXPECT_EQ(CC_SHA256_Init(&context), 1);
    // 4093 is not a multiple of SHA-256's 64-byte block, so pieces end inside blocks and state
    // must carry over. The loop makes 24 full pieces (98232 bytes) and a last one of 1768, which
    // is why the length is clamped.
    for (std::size_t offset = 0; offset < input.size(); offset += 4093) {
        auto length = std::min<std::size_t>(4093, input.size() - offset);
        CC_SHA256_Update(&context, input.data() + offset, static_cast<CC_LONG>(length));
    }
    EXPECT_EQ(CC_SHA256_Final(pieces, &context), 1);
    EXPECT_EQ(hex(pieces), hex(whole));
    EXPECT_EQ(context.state, nullptr);
}

} // namespace CommonDigestTests
