#include "Lantrel/Helpers/DMGManager.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/DetachRecorder.hpp"
#include "tests/support/MountNamespace.hpp"
#include "tests/support/OutputCapture.hpp"

TEST(DMGManagerTest, TheDetachOutlivesTheAppThatStartedIt) {
    tarn::test::DetachRecorder hdiutil;
    // Orphans come to this process, as they come to init once an app has ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The app: it starts the detach and ends at once, as the install sequence does.
    pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        DMGManager::unmount();
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The app has gone and the shell still waits; it is not ended with the app.
    EXPECT_FALSE(hdiutil.hasRun());
    EXPECT_EQ(hdiutil.waitForDetach(), "detach /Volumes/Lantrel");
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(DMGManagerTest, AShellThatCannotBeStartedIsOneLineOnStandardOutput) {
    auto run = tarn::test::runInMountNamespace([] {
        // No shell: an empty folder where the programs are.
        tarn::test::mountTmpfs("/bin");
        tarn::test::OutputCapture output;
        DMGManager::unmount();
        return std::vector<std::string>{output.text()};
    });
    if (!run.output) {
        GTEST_SKIP() << run.skipReason;
    }
    EXPECT_EQ(*run.output,
              std::vector<std::string>{
                  "Failed to unmount DMG: Error Domain=NSCocoaErrorDomain Code=4 \"The file \u201Cbash\u201D "
                  "doesn\u2019t exist.\" UserInfo={NSFilePath=/bin/bash, NSLocalizedDescription=The file "
                  "\u201Cbash\u201D doesn\u2019t exist.}\n"});
}
