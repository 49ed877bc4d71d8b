#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "local_services/service_clock.h"

namespace arcon::local_services {

// Remembers recent successful password checks, so that a client signing in again and again with the
// right password does not pay the full password hashing each time.
//
// An entry holds, per login, a keyed hash (HMAC-SHA256 under a random key made for this process and
// never stored) of the presented password together with the stored salt and hash it was checked
// against. A sign-in is taken from the cache only when its login has an entry that has not expired and
// the keyed hash of what it presents now, with the salt and hash stored now, is the same: a changed
// password (a new stored hash, whoever wrote it) no longer matches. The comparison takes constant time.
// A password that is not in the cache says nothing: the caller then checks it in full, so a wrong
// password always pays the full cost. The number of entries and their age are bounded.
class SignInCache {
public:
    struct Policy {
        size_t maxEntries = 1024;
        std::chrono::milliseconds lifetime = std::chrono::minutes(5);
    };

    SignInCache();
    explicit SignInCache(Policy policy);

    // True when `password` was remembered for `login` against this same stored salt and hash, within
    // the lifetime.
    bool Verified(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                  std::span<const uint8_t> hash, ServiceClock::TimePoint now);
    // After a full check succeeded: remembers it, replacing what was remembered for the login.
    void Remember(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                  std::span<const uint8_t> hash, ServiceClock::TimePoint now);
    // Forgets the login, e.g. when its password is set.
    void Forget(std::string_view login);

    // The same check as Verified, for many clients presenting the same login and password at once: while
    // an identical check (same login, password, stored salt and hash) is under way on another thread, it
    // waits for that one to end and then looks again, so that only one of them pays the full hashing. When
    // the answer is not `verified`, the caller checks in full and then lets the check go (Remember first,
    // when it succeeded). A different password never waits for another.
    class Check {
    public:
        Check(Check&& other) noexcept;
        Check& operator=(Check&&) = delete;
        ~Check();
        bool verified() const { return verified_; }

    private:
        friend class SignInCache;
        Check(SignInCache* cache, std::string key, bool verified)
            : cache_(cache), key_(std::move(key)), verified_(verified) {}
        SignInCache* cache_;  // null once let go, or when nothing was registered
        std::string key_;
        bool verified_;
    };
    // The clock is read at each look: a check that ended while this one waited was remembered later than
    // this one began.
    Check Begin(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
                std::span<const uint8_t> hash, const ServiceClock& clock);

private:
    using Mac = std::array<uint8_t, 32>;
    struct Entry {
        Mac mac{};
        ServiceClock::TimePoint remembered;
        std::list<std::string>::iterator age;  // its place in order_
    };
    bool VerifiedLocked(const std::string& login, const Mac& mac, ServiceClock::TimePoint now);
    // Drops an entry and its place in order_; under the lock.
    void EraseLocked(std::unordered_map<std::string, Entry>::iterator entry);
    void EndCheck(const std::string& key);
    Mac MacOf(std::string_view login, std::string_view password, std::span<const uint8_t> salt,
              std::span<const uint8_t> hash) const;

    Policy policy_;
    std::array<uint8_t, 32> key_{};
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;                   // logins, the least recently remembered first
    std::unordered_map<std::string, int> checking_;  // keyed hashes of the full checks under way
    std::condition_variable checked_;
};

}  // namespace arcon::local_services
