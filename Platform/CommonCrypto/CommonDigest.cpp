/*
 * Computes MD5 and SHA-256 through OpenSSL's EVP interface. The one-shot functions share a helper
 * that hashes and returns the output buffer, while the incremental functions keep an EVP_MD_CTX in
 * the caller's context between calls. A library failure aborts the process, so callers see no
 * error result.
 */
#include "Platform/CommonCrypto/CommonDigest.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void libraryFailed() {
    std::fputs("CommonCrypto: the digest library failed\n", stderr);
    std::abort();
}

unsigned char* digest(const EVP_MD* type, const void* data, CC_LONG len, unsigned char* md) {
    // The platform's functions cannot fail; a library that cannot hash at all leaves nothing sound to return.
    if (EVP_Digest(data, len, md, nullptr, type, nullptr) != 1) {
        std::fputs("CommonCrypto: the digest library failed\n", stderr);
        std::abort();
    }
    return md;
}

} // namespace

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) {
    return digest(EVP_md5(), data, len, md);
}

unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md) {
    return digest(EVP_sha256(), data, len, md);
}

int CC_SHA256_Init(CC_SHA256_CTX* context) {
    auto* state = EVP_MD_CTX_new();
    if (state == nullptr || EVP_DigestInit_ex(state, EVP_sha256(), nullptr) != 1) {
        libraryFailed();
    }
    context->state = state;
    return 1;
}

int CC_SHA256_Update(CC_SHA256_CTX* context, const void* data, CC_LONG len) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context->state), data, len) != 1) {
        libraryFailed();
    }
    return 1;
}

int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* context) {
    auto* state = static_cast<EVP_MD_CTX*>(context->state);
    if (EVP_DigestFinal_ex(state, md, nullptr) != 1) {
        libraryFailed();
    }
    // Init allocates this state and Final frees it, so each Init needs one matching Final. The
    // context needs a new Init before it can take more data.
    EVP_MD_CTX_free(state);
    context->state = nullptr;
    return 1;
}
