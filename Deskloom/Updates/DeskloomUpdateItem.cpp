/*
 * Turns feed JSON into update items and checks Ed25519 signatures with OpenSSL. Parsing is lenient
 * about the feed as a whole and strict about each item: an unusable entry is skipped while its
 * neighbours are kept. Nothing here compares versions or downloads; the signature check works on
 * bytes the caller already holds.
 */
#include "Deskloom/Updates/DeskloomUpdateItem.hpp"

#include "Platform/Foundation/Values/Data.hpp"

#include <openssl/evp.h>

#include <memory>

namespace Deskloom {

namespace {

std::optional<DeskloomUpdateItem> updateItemFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = json.find(key);
        return found != json.end() && found->is_string() ? std::optional(found->get<std::string>())
                                                         : std::nullopt;
    };
    auto version = text("version");
    auto archive = text("archiveURL");
    auto signature = text("edSignature");
    auto length = json.find("length");
    // Length must parse as a non-negative integer: 1024 passes, while -1, 1024.0 and "1024" drop
    // the item.
    if (!version || version->empty() || !archive || !signature || length == json.end() ||
        !length->is_number_unsigned()) {
        return std::nullopt;
    }
    auto archiveURL = Foundation::URL::string(*archive);
    if (!archiveURL) {
        return std::nullopt;
    }
    DeskloomUpdateItem item{
        *version, text("channel"), std::nullopt, *archiveURL, length->get<std::uint64_t>(), *signature};
    // A missing or unreadable notes link leaves the field empty and keeps the item.
    if (auto notes = text("releaseNotesURL")) {
        item.releaseNotesURL = Foundation::URL::string(*notes);
    }
    return item;
}

} // namespace

DeskloomUpdateFeed DeskloomUpdateFeed::fromJSON(const nlohmann::json& json) {
    DeskloomUpdateFeed feed;
    // A root that is no object and an object without "items" both end at end(), giving an empty
    // feed.
    auto items = json.is_object() ? json.find("items") : json.end();
    if (items == json.end() || !items->is_array()) {
        return feed;
    }
    for (const auto& entry : *items) {
        if (auto item = updateItemFromJSON(entry)) {
            feed.items.push_back(std::move(*item));
        }
    }
    return feed;
}

bool verifyEd25519Signature(const std::string& publicKey, const std::string& signature,
                            std::string_view bytes) {
    auto key = Foundation::Data::fromBase64(publicKey);
    auto sig = Foundation::Data::fromBase64(signature);
    if (!key || key->size() != 32 || !sig || sig->size() != 64) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call, not in pieces.
    if (!pkey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // The result may be negative on an error, so only 1 counts as a match; a plain truth test
    // would take an error for success.
    return EVP_DigestVerify(context.get(), sig->data(), sig->size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

} // namespace Deskloom
