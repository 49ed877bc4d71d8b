#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/crypto/crypto.h"

namespace arcon::settings {

// A salted PBKDF2-HMAC-SHA256 password hash in a self-describing text form:
//   pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>
class PasswordHash {
public:
    static constexpr int kDefaultIterations = 600000;
    static constexpr int kMaxIterations = 10000000;
    static constexpr std::string_view kScheme = "pbkdf2-sha256";

    // A new hash with a fresh random salt.
    static PasswordHash Make(std::string_view password, int iterations = kDefaultIterations);
    // Reads the text form; the error never repeats the text.
    static Result<PasswordHash> Parse(std::string_view text);

    // Compares in constant time.
    bool Verify(std::string_view password) const;
    std::string ToString() const;
    int iterations() const { return iterations_; }

private:
    int iterations_ = 0;
    crypto::Bytes salt_;
    crypto::Bytes hash_;
};

}  // namespace arcon::settings
