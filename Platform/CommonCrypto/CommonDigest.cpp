#include "Platform/CommonCrypto/CommonDigest.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace {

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
