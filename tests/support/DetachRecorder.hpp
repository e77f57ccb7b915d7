#pragma once

#include <string>

#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {

// hdiutil for a test: a script first on PATH while the object lives, which writes down how it was
// called and by which process, so that a test sees the detach the app leaves behind.
class DetachRecorder {
  public:
    DetachRecorder();

    bool hasRun() const;
    // How hdiutil was called ("detach /Volumes/Lantrel"), once it has been, waiting at most ten seconds;
    // "" when it was not. The shell that called it is then this process's child (it is left to whoever
    // takes over orphans, as init would be once the app has gone) and is reaped here.
    std::string waitForDetach();

  private:
    TempDir tools_{"tarn-hdiutil"};
    ScopedEnv env_;
};

}  // namespace tarn::test
