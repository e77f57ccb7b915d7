/*
 * Asks the code-signing services about the running process and turns the answer into a static code
 * object or a file URL. The URL is built on the static code, so a failure in that first step
 * reaches the caller as helperToolStaticCodeNotRetrievable.
 */
#include "Common/CodeInfo.hpp"

#include "Platform/sec/Code.hpp"

namespace CodeInfo {

std::shared_ptr<const platform::sec::StaticCode> copyCurrentStaticCode() {
    std::shared_ptr<const platform::sec::Code> code;
    try {
        code = platform::sec::Code::self();
    } catch (const platform::sec::SecError& error) {
        throw CodeInfoError::helperToolStaticCodeNotRetrievable(error.status());
    }
    // A null result without an exception brings no failure status of its own, so the error carries
    // the success status.
    if (!code || !code->staticCode()) {
        throw CodeInfoError::helperToolStaticCodeNotRetrievable(platform::sec::status::success);
    }
    return code->staticCode();
}

platform::Url currentCodeLocation() {
    auto staticCode = copyCurrentStaticCode();
    try {
        return platform::Url::fileURL(staticCode->path());
    } catch (const platform::sec::SecError& error) {
        throw CodeInfoError::codeLocationNotRetrievable(error.status());
    }
}

}  // namespace CodeInfo
