#pragma once

#include <cstdint>

// One-shot message digests with the platform's C shape: each writes its digest into `md` (which must hold the
// digest's length) and returns `md`.
using CC_LONG = std::uint32_t;

inline constexpr int CC_MD5_DIGEST_LENGTH = 16;
inline constexpr int CC_SHA256_DIGEST_LENGTH = 32;

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md);

// A SHA-256 digest fed in pieces: `CC_SHA256_Init`, any number of `CC_SHA256_Update`, then `CC_SHA256_Final`,
// which writes the digest and releases the context. Each returns 1.
struct CC_SHA256_CTX {
    void* state = nullptr;
};

int CC_SHA256_Init(CC_SHA256_CTX* context);
int CC_SHA256_Update(CC_SHA256_CTX* context, const void* data, CC_LONG len);
int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* context);
