#include "local_services/sign_in_cache.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"

namespace arcon::local_services {
namespace {

using namespace std::chrono_literals;

const ServiceClock::TimePoint kNow{std::chrono::hours(24 * 20000)};
const std::vector<uint8_t> kSalt{1, 2, 3, 4};
const std::vector<uint8_t> kHash{9, 8, 7, 6, 5};

TEST(SignInCacheTest, OnlyTheRememberedPasswordOfTheLoginAgainstTheSameStoredHashIsVerified) {
    SignInCache cache;
    cache.Remember("editor", "right", kSalt, kHash, kNow);
    const std::vector<uint8_t> otherSalt{1, 2, 3, 5};
    const std::vector<uint8_t> otherHash{9, 8, 7, 6, 4};
    struct Case {
        const char* what;
        std::string login, password;
        const std::vector<uint8_t>& salt;
        const std::vector<uint8_t>& hash;
        bool verified;
    };
    const Case cases[] = {
        {"the remembered password", "editor", "right", kSalt, kHash, true},
        {"a wrong password", "editor", "wrong", kSalt, kHash, false},
        {"a prefix of the password", "editor", "righ", kSalt, kHash, false},
        {"an empty password", "editor", "", kSalt, kHash, false},
        {"another login", "editor2", "right", kSalt, kHash, false},
        {"a changed stored salt", "editor", "right", otherSalt, kHash, false},
        {"a changed stored hash", "editor", "right", kSalt, otherHash, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.Verified(c.login, c.password, c.salt, c.hash, kNow + 1s), c.verified) << c.what;
}

TEST(SignInCacheTest, EntriesEndWithTheirLifetimeAForgetOrANewPasswordAndAreBounded) {
    SignInCache cache({.maxEntries = 2, .lifetime = 60s});
    cache.Remember("a", "pa", kSalt, kHash, kNow);
    EXPECT_TRUE(cache.Verified("a", "pa", kSalt, kHash, kNow + 59s));
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow + 60s));
    // Gone for good once expired, even if the clock is set back.
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow));

    cache.Remember("a", "pa", kSalt, kHash, kNow);
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow - 1s)) << "remembered in the future";
    cache.Forget("a");
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow));

    // A login remembered again holds only its newest password.
    cache.Remember("a", "old", kSalt, kHash, kNow);
    cache.Remember("a", "new", kSalt, kHash, kNow);
    EXPECT_FALSE(cache.Verified("a", "old", kSalt, kHash, kNow));
    EXPECT_TRUE(cache.Verified("a", "new", kSalt, kHash, kNow));

    // At the bound the least recently remembered login makes room.
    cache.Remember("b", "pb", kSalt, kHash, kNow);
    cache.Remember("c", "pc", kSalt, kHash, kNow);
    EXPECT_FALSE(cache.Verified("a", "new", kSalt, kHash, kNow));
    EXPECT_TRUE(cache.Verified("b", "pb", kSalt, kHash, kNow));
    EXPECT_TRUE(cache.Verified("c", "pc", kSalt, kHash, kNow));
}

// Many clients at once with the same login and password: one pays the full check, the others wait for it
// and are verified from the cache. With a wrong password every one of them pays in full.
TEST(SignInCacheTest, IdenticalChecksAtOnceHashOnceButWrongPasswordsEachHashInFull) {
    SignInCache cache;
    ManualServiceClock clock(kNow);
    const crypto::Bytes salt = crypto::RandomBytes(16);
    const crypto::Bytes hash = crypto::Pbkdf2Sha256("right", salt, 20'000, 32);
    for (const std::string password : {"right", "wrong"}) {
        constexpr int kClients = 8;
        std::atomic<int> fullChecks{0}, accepted{0};
        std::latch start(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&] {
                start.arrive_and_wait();
                SignInCache::Check check = cache.Begin("editor", password, salt, hash, clock);
                if (check.verified()) {
                    ++accepted;
                    return;
                }
                ++fullChecks;
                const bool right = crypto::Pbkdf2Sha256(password, salt, 20'000, 32) == hash;
                // Time passes while the full check runs: the waiters began before it was remembered.
                clock.Advance(std::chrono::milliseconds(5));
                if (right) {
                    cache.Remember("editor", password, salt, hash, clock.Now());
                    ++accepted;
                }
            });
        }
        for (auto& t : clients) t.join();
        if (password == "right") {
            EXPECT_EQ(fullChecks.load(), 1);
            EXPECT_EQ(accepted.load(), kClients);
        } else {
            EXPECT_EQ(fullChecks.load(), kClients);
            EXPECT_EQ(accepted.load(), 0);
        }
    }
}

TEST(SignInCacheTest, TwoCachesDoNotShareTheirKey) {
    // What one process remembered means nothing to another: each keys its hashes at random.
    SignInCache one, two;
    one.Remember("a", "pa", kSalt, kHash, kNow);
    EXPECT_FALSE(two.Verified("a", "pa", kSalt, kHash, kNow));
}

}  // namespace
}  // namespace arcon::local_services
