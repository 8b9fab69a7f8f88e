/*
 * Computes the set-request digest through OpenSSL's EVP interface. The hash runs over the first
 * digestOffset bytes of packet and then over the password bytes; it is SHA-256 when
 * layout.digestSize is 32 and MD5 otherwise.
 */
#include "discovery/kdsp_digest.h"

#include <openssl/evp.h>

#include <memory>

namespace vistrel {

std::vector<uint8_t> ComputeSetDigest(std::span<const uint8_t> packet,
                                      const SetRequestLayout& layout, std::string_view password) {
    // A packet shorter than digestOffset, or any EVP failure, gives an empty vector.
    if (packet.size() < layout.digestOffset) {
        return {};
    }
    const EVP_MD* md = layout.digestSize == 32 ? EVP_sha256() : EVP_md5();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), packet.data(), layout.digestOffset) != 1 ||
        EVP_DigestUpdate(ctx.get(), password.data(), password.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1) {
        return {};
    }
    digest.resize(size);
    return digest;
}

}  // namespace vistrel
