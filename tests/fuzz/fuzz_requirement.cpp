// Requirement texts come from property lists and peers' builds: any text either compiles or fails with
// the invalid-requirement status, and a compiled requirement evaluates without fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/sec/Requirement.hpp"
#include "Platform/sec/SecError.hpp"

using namespace platform::sec;

namespace {

// The signature is built once and shared by all inputs. Its identifier, team, subject fields and
// extension OIDs give requirement clauses something to compare with, and the third certificate is
// left blank on purpose to have an entry without fields.
const SigningInformation& sampleSignature() {
    static const SigningInformation info = [] {
        SigningInformation made;
        made.identifier = "tarnwick.Lantrel";
        made.teamIdentifier = "TARNDEV001";
        CertificateInfo leaf;
        leaf.subject["OU"] = {"TARNDEV001"};
        leaf.subject["CN"] = {"Tarnwick Code Signing: TARNDEV001"};
        leaf.extensionOids = {"1.2.840.113635.100.6.1.13"};
        CertificateInfo intermediate;
        intermediate.extensionOids = {"1.2.840.113635.100.6.2.6"};
        made.certificates = {leaf, intermediate, CertificateInfo{}};
        made.anchored = true;
        return made;
    }();
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto requirement = Requirement::compile(text);
        // The results are ignored, since only a clean evaluation counts. The blank signature below
        // takes the paths where there is no certificate to look at.
        requirement.isSatisfiedBy(sampleSignature());
        requirement.isSatisfiedBy(SigningInformation{});
    } catch (const SecError& error) {
        // Another status aborts, which the fuzzer reports as a crash. Exceptions of other types
        // are not caught and end the run too.
        if (error.status() != status::requirementInvalid) {
            std::abort();
        }
    }
    return 0;
}
