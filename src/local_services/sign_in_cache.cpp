#include "local_services/sign_in_cache.h"

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/crypto/crypto.h"
#include "platform/engine/debug_log.h"

namespace arcon::local_services {

namespace {

// Each field is preceded by its length, so that no two different (login, password, salt, hash)
// tuples give the same input.
void AppendField(std::string& out, std::span<const uint8_t> field) {
    const uint64_t size = field.size();
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
    out.append(reinterpret_cast<const char*>(field.data()), field.size());
}

}  // namespace

SignInCache::SignInCache() : SignInCache(Policy{}) {}

SignInCache::SignInCache(Policy policy) : policy_(policy) {
    const crypto::Bytes key = crypto::RandomBytes(key_.size());
    std::copy(key.begin(), key.end(), key_.begin());
}

SignInCache::Mac SignInCache::MacOf(std::string_view login, std::string_view password,
                                    std::span<const uint8_t> salt, std::span<const uint8_t> hash) const {
    std::string input;
    input.reserve(32 + login.size() + password.size() + salt.size() + hash.size());
    AppendField(input, crypto::AsBytes(login));
    AppendField(input, crypto::AsBytes(password));
    AppendField(input, salt);
    AppendField(input, hash);
    Mac mac{};
    unsigned length = 0;
    ARCON_VERIFY(HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
                      reinterpret_cast<const uint8_t*>(input.data()), input.size(), mac.data(),
                      &length) != nullptr &&
                 length == mac.size());
    OPENSSL_cleanse(input.data(), input.size());
    return mac;
}

bool SignInCache::Verified(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                           std::span<const uint8_t> hash, ServiceClock::TimePoint now) {
    const Mac mac = MacOf(login, password, salt, hash);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(login));
    if (it == entries_.end()) return false;
    // A clock set back does not stretch an entry's life either.
    if (now >= it->second.remembered + policy_.lifetime || now < it->second.remembered) {
        order_.erase(it->second.age);
        entries_.erase(it);
        return false;
    }
    return crypto::ConstantTimeEqual(mac, it->second.mac);
}

void SignInCache::Remember(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                           std::span<const uint8_t> hash, ServiceClock::TimePoint now) {
    if (policy_.maxEntries == 0) return;
    const Mac mac = MacOf(login, password, salt, hash);
    std::lock_guard lock(mutex_);
    std::string key(login);
    if (auto it = entries_.find(key); it != entries_.end()) {
        order_.erase(it->second.age);
        entries_.erase(it);
    }
    while (entries_.size() >= policy_.maxEntries) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    entries_.emplace(std::move(key), Entry{mac, now, std::prev(order_.end())});
}

void SignInCache::Forget(std::string_view login) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(std::string(login)); it != entries_.end()) {
        order_.erase(it->second.age);
        entries_.erase(it);
    }
}

}  // namespace arcon::local_services
