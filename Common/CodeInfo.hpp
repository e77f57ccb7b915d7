#pragma once

#include <memory>

#include "Common/CodeInfoError.hpp"
#include "Platform/Url.hpp"
#include "Platform/sec/StaticCode.hpp"

// The running program's own code, as the code-signing services see it. The helper starts its second
// process from this path, so that it is the file actually running.
namespace CodeInfo {

// The file URL of the running executable. Fails with CodeInfoError.
platform::Url currentCodeLocation();
// The static code of the running process. Fails with helperToolStaticCodeNotRetrievable.
std::shared_ptr<const platform::sec::StaticCode> copyCurrentStaticCode();

}  // namespace CodeInfo
