/*
 * Remembers successful password checks by keyed hash and lets identical checks that arrive
 * together share one full run. A caller starts with Begin, does the full check if the answer is
 * not verified, calls Remember on success and then destroys the Check, which wakes the waiting
 * threads to look again. entries_ and order_ hold the same logins and change together under
 * mutex_, while checking_ counts the runs under way. Keyed hashes are computed before the lock is
 * taken, so they do not hold up other threads.
 */
#include "local_services/sign_in_cache.h"

#include <algorithm>
#include <utility>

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
    // The length is written as eight bytes, highest first: 300 gives six zero bytes, then 1 and
    // 44.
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
    // 32 covers the four eight-byte lengths. With the full size reserved, the string does not
    // reallocate and leave copies of the password in freed memory.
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
    // The input holds the password in clear. A plain memset before destruction could be optimised
    // away; this call is not.
    OPENSSL_cleanse(input.data(), input.size());
    return mac;
}

bool SignInCache::Verified(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                           std::span<const uint8_t> hash, ServiceClock::TimePoint now) {
    const Mac mac = MacOf(login, password, salt, hash);
    std::lock_guard lock(mutex_);
    return VerifiedLocked(std::string(login), mac, now);
}

SignInCache::Check SignInCache::Begin(std::string_view login, std::string_view password,
                                      std::span<const uint8_t> salt, std::span<const uint8_t> hash,
                                      const ServiceClock& clock) {
    const Mac mac = MacOf(login, password, salt, hash);
    std::string key(reinterpret_cast<const char*>(mac.data()), mac.size());
    const std::string name(login);
    // Bounded, so that a check that never ends cannot hold the others for good.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    // Each wake-up looks at the cache first, since the check that ended may have succeeded. If it
    // failed, the first waiter to get the lock registers itself and the others find the key taken
    // and wait again, until their own time limit.
    for (;;) {
        if (VerifiedLocked(name, mac, clock.Now())) return Check(nullptr, {}, true);
        if (!checking_.contains(key)) break;
        if (checked_.wait_until(lock, giveUp) == std::cv_status::timeout) {
            if (VerifiedLocked(name, mac, clock.Now())) return Check(nullptr, {}, true);
            break;
        }
    }
    // A count, not a flag: a waiter that timed out registers beside the check still running,
    // making 2, and the first of them to end must leave the key in place.
    ++checking_[key];
    return Check(this, std::move(key), false);
}

void SignInCache::EndCheck(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        auto it = checking_.find(key);
        if (it != checking_.end() && --it->second <= 0) checking_.erase(it);
    }
    // One condition variable serves all keys, so waking a single thread could pick one that waits
    // for a different check.
    checked_.notify_all();
}

// The moved-from object gets a null cache_, so the registration is ended once and not twice.
SignInCache::Check::Check(Check&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)), key_(std::move(other.key_)), verified_(other.verified_) {}

SignInCache::Check::~Check() {
    if (cache_ != nullptr) cache_->EndCheck(key_);
}

// The caller holds mutex_. An expired entry is removed, but a mismatch leaves it in place, so a
// wrong password does not push out the remembered right one.
bool SignInCache::VerifiedLocked(const std::string& login, const Mac& mac, ServiceClock::TimePoint now) {
    auto it = entries_.find(login);
    if (it == entries_.end()) return false;
    // A clock set back does not stretch an entry's life either.
    if (now >= it->second.remembered + policy_.lifetime || now < it->second.remembered) {
        EraseLocked(it);
        return false;
    }
    return crypto::ConstantTimeEqual(mac, it->second.mac);
}

void SignInCache::Remember(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                           std::span<const uint8_t> hash, ServiceClock::TimePoint now) {
    // With a maximum of 0 the eviction loop below would call front() on an empty list.
    if (policy_.maxEntries == 0) return;
    const Mac mac = MacOf(login, password, salt, hash);
    std::lock_guard lock(mutex_);
    std::string key(login);
    if (auto it = entries_.find(key); it != entries_.end()) EraseLocked(it);
    while (entries_.size() >= policy_.maxEntries) {
        // The map entry goes first, because the key passed to erase is the string stored in the
        // list node.
        entries_.erase(order_.front());
        order_.pop_front();
    }
    // Appended before the entry is built, which stores the iterator to this new last node.
    order_.push_back(key);
    entries_.emplace(std::move(key), Entry{mac, now, std::prev(order_.end())});
}

void SignInCache::Forget(std::string_view login) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(std::string(login)); it != entries_.end()) EraseLocked(it);
}

void SignInCache::EraseLocked(std::unordered_map<std::string, Entry>::iterator entry) {
    // The list node goes first, as its iterator is stored in the map entry.
    order_.erase(entry->second.age);
    entries_.erase(entry);
}

}  // namespace arcon::local_services
