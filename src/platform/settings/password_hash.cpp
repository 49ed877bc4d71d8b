/*
 * Creates, reads, checks and writes password hashes. Make and Parse are the two ways to a filled
 * object, ToString writes the form that Parse reads, and Verify derives a hash again with the
 * stored salt and iteration count and compares the two.
 */
#include "platform/settings/password_hash.h"

#include <charconv>
#include <vector>

namespace arcon::settings {

namespace {
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
}  // namespace

PasswordHash PasswordHash::Make(std::string_view password, int iterations) {
    PasswordHash h;
    h.iterations_ = iterations < 1 ? 1 : iterations;
    h.salt_ = crypto::RandomBytes(kSaltBytes);
    h.hash_ = crypto::Pbkdf2Sha256(password, h.salt_, h.iterations_, kHashBytes);
    return h;
}

Result<PasswordHash> PasswordHash::Parse(std::string_view text) {
    auto bad = [](std::string_view why) {
        return Fail(
            ErrorCode::Invalid,
            "not a password hash of the form pbkdf2-sha256$ITERATIONS$SALT$HASH (" + std::string(why) + ")");
    };
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        // At the last part `end` is npos, and substr cuts the oversized length to what is left.
        // Empty parts are kept, so "a$$b" counts as three.
        size_t end = text.find('$', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() != 4) return bad("four parts separated by $");
    if (parts[0] != kScheme) return bad("unknown scheme");
    PasswordHash h;
    auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), h.iterations_);
    // The number must fill the whole part: "6000x" stops at the x and is refused. The upper bound
    // limits how much work a stored text can demand of Verify.
    if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || h.iterations_ < 1 ||
        h.iterations_ > kMaxIterations)
        return bad("iterations");
    auto salt = crypto::Base64Decode(parts[2]);
    if (!salt || salt->empty()) return bad("salt");
    auto hash = crypto::Base64Decode(parts[3]);
    if (!hash || hash->size() < 16) return bad("hash");
    h.salt_ = std::move(*salt);
    h.hash_ = std::move(*hash);
    return h;
}

bool PasswordHash::Verify(std::string_view password) const {
    // A default-constructed object holds no hash and matches no password.
    if (hash_.empty()) return false;
    // The length comes from the stored hash, so a parsed hash of another length than Make produces
    // can still be checked.
    auto candidate = crypto::Pbkdf2Sha256(password, salt_, iterations_, hash_.size());
    return crypto::ConstantTimeEqual(candidate, hash_);
}

std::string PasswordHash::ToString() const {
    return std::string(kScheme) + "$" + std::to_string(iterations_) + "$" + crypto::Base64Encode(salt_) +
           "$" + crypto::Base64Encode(hash_);
}

}  // namespace arcon::settings
