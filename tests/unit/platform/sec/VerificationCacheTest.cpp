/*
 * Checks that a verification result belongs to one state of a file: unchanged, it gives back the
 * same shared result, and once rewritten it is verified afresh. Each test opens an ExecutableFile,
 * asks a VerificationCache for its static code, and compares pointers to tell reuse from new work
 * and the signature status to tell the outcome.
 */
#include "Platform/sec/VerificationCache.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "tests/support/TempDir.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using namespace platform::sec;
using namespace tarn::test::codesigning;
using tarn::test::TempDir;

TEST(VerificationCacheTest, SameFileReusesTheResultAndAnyChangeIsVerifiedAgain) {
    TempDir dir;
    std::string program = copyExecutable(probe("team"), dir / "program");
    VerificationCache cache;
    auto first = cache.staticCodeFor(ExecutableFile::open(program));
    EXPECT_EQ(first->signatureStatus(), status::success);
    EXPECT_EQ(cache.staticCodeFor(ExecutableFile::open(program)), first);

    // Same file, same size: only the change time tells the rewritten byte.
    flipByte(program, 4096);
    auto modified = cache.staticCodeFor(ExecutableFile::open(program));
    EXPECT_NE(modified, first);
    EXPECT_EQ(modified->signatureStatus(), status::signatureFailed);

    // A second flip of the same byte brings the signed content back, so the status is success
    // again. The pointer must still differ, and as first is held here, a new object cannot happen
    // to get its address.
    flipByte(program, 4096);
    auto restored = cache.staticCodeFor(ExecutableFile::open(program));
    EXPECT_NE(restored, first);
    EXPECT_EQ(restored->signatureStatus(), status::success);
}

TEST(VerificationCacheTest, FullCacheStillAnswersForEveryFile) {
    TempDir dir;
    // Four separate files pass through a cache made with 2, and the last is another copy of the
    // first probe under its own path.
    VerificationCache cache(2);
    const std::string names[] = {"team", "other-team", "unsigned", "team"};
    const OSStatus expected[] = {status::success, status::success, status::notSigned, status::success};
    for (int i = 0; i < 4; ++i) {
        auto file =
            ExecutableFile::open(copyExecutable(probe(names[i]), dir / ("program-" + std::to_string(i))));
        EXPECT_EQ(cache.staticCodeFor(file)->signatureStatus(), expected[i]) << i;
    }
}

TEST(VerificationCacheConcurrencyTest, ThreadsCheckingOneProgramShareOneResult) {
    VerificationCache cache;
    constexpr int kThreads = 8;
    constexpr int kLookups = 20;
    // Sized before the threads start and not resized after, so each thread appends to its own
    // inner vector without a lock.
    std::vector<std::vector<std::shared_ptr<const StaticCode>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, &results, t] {
            for (int i = 0; i < kLookups; ++i) {
                results[t].push_back(cache.staticCodeFor(ExecutableFile::open(probe("team"))));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto shared = results[0][0];
    EXPECT_EQ(shared->signatureStatus(), status::success);
    for (const auto& perThread : results) {
        for (const auto& result : perThread) {
            EXPECT_EQ(result, shared);
        }
    }
}
