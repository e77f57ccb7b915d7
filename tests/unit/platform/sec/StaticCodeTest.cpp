#include "Platform/sec/StaticCode.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Platform/Subprocess.hpp"
#include "Platform/sec/CodeSigner.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/sec/TrustAnchor.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using namespace platform::sec;
using namespace tarn::test::codesigning;
using tarn::test::ScopedEnv;
using tarn::test::TempDir;

namespace {

constexpr const char* kTeamLeafMarker = "1.2.840.113635.100.6.1.13";
constexpr const char* kTeamIntermediateMarker = "1.2.840.113635.100.6.2.6";
constexpr const char* kStoreLeafMarker = "1.2.840.113635.100.6.1.9";

// Gives the exit status, 0 for success. The output is discarded, so a failing step shows only as
// another number in the assertion.
int openssl(const std::vector<std::string>& arguments) {
    return platform::Subprocess::launch("/usr/bin/openssl", arguments, platform::ChildOutput::discard)
        ->waitUntilExit();
}

// Makes a new StaticCode on each call, so the answer reflects the file and the anchor setting at
// that moment and not those of an earlier object.
OSStatus check(const std::string& path, const std::string& requirementText) {
    auto requirement = Requirement::compile(requirementText);
    return StaticCode::atPath(path)->checkValidity(&requirement);
}

}  // namespace

TEST(StaticCodeTest, SignedProgramsStateIdentifierTeamAndChain) {
    struct Case {
        std::string probe;
        std::string identifier;
        std::string team;
    };
    const Case cases[] = {
        {"team", "tarnwick.Lantrel", kTeam},
        {"other-team", "tarnwick.Lantrel", kOtherTeam},
        {"other-identifier", "tarnwick.Other", kTeam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        auto code = StaticCode::atPath(probe(c.probe));
        // An assertion and not an expectation, because the signing information is dereferenced
        // below and an unsigned program has none.
        ASSERT_EQ(code->signatureStatus(), status::success);
        EXPECT_EQ(code->checkValidity(), status::success);
        EXPECT_EQ(code->teamIdentifier(), c.team);
        const auto& info = *code->signingInformation();
        EXPECT_EQ(info.identifier, c.identifier);
        EXPECT_TRUE(info.anchored);
        // Guards the fixed indexes that follow: 0 is the leaf, 1 the intermediate and 2 the root.
        ASSERT_EQ(info.certificates.size(), 3u);
        EXPECT_EQ(info.certificates[0].subjectValue("OU"), c.team);
        EXPECT_EQ(info.certificates[0].extensionOids.count(kTeamLeafMarker), 1u);
        EXPECT_EQ(info.certificates[1].extensionOids.count(kTeamIntermediateMarker), 1u);
        EXPECT_EQ(info.certificates[2].subjectValue("CN"), "Tarnwick Development Root CA");
        for (const auto& certificate : info.certificates) {
            EXPECT_EQ(certificate.extensionOids.count(kStoreLeafMarker), 0u);
        }
        EXPECT_EQ(code->path(), probe(c.probe));
    }

    auto unsignedCode = StaticCode::atPath(probe("unsigned"));
    EXPECT_EQ(unsignedCode->signatureStatus(), status::notSigned);
    EXPECT_FALSE(unsignedCode->signingInformation());
    EXPECT_EQ(unsignedCode->teamIdentifier(), std::nullopt);
}

TEST(StaticCodeTest, RequirementsOfBothEndsOnSignedPrograms) {
    struct Case {
        std::string probe;
        std::string requirement;
        OSStatus expected;
    };
    // The two requirements differ on "other-identifier": the client requirement asks for a certain
    // identifier, the same-team one only for the team. An unsigned program gives notSigned under
    // both, since there is no signature to hold against them.
    const Case cases[] = {
        {"team", kClientRequirement, status::success},
        {"other-identifier", kClientRequirement, status::requirementFailed},
        {"other-team", kClientRequirement, status::requirementFailed},
        {"unsigned", kClientRequirement, status::notSigned},
        {"team", sameTeamRequirement(kTeam), status::success},
        {"other-identifier", sameTeamRequirement(kTeam), status::success},
        {"other-team", sameTeamRequirement(kTeam), status::requirementFailed},
        {"other-team", sameTeamRequirement(kOtherTeam), status::success},
        {"unsigned", sameTeamRequirement(kTeam), status::notSigned},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(probe(c.probe), c.requirement), c.expected) << c.probe << ": " << c.requirement;
    }
}

TEST(StaticCodeTest, ModifiedCopiesFailEveryCheck) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> modify;
        OSStatus expected;
    };
    // Damage inside a signed file gives signatureFailed. Appended bytes give notSigned, as the
    // trailer is then no longer at the end of the file.
    const Case cases[] = {
        {"a byte of the code", [](const std::string& path) { flipByte(path, 4096); },
         status::signatureFailed},
        {"a byte of the signature", [](const std::string& path) { flipByte(path, -30); },
         status::signatureFailed},
        {"the signature's length", [](const std::string& path) { flipByte(path, -16); },
         status::signatureFailed},
        {"bytes appended after the trailer",
         [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary) << "tail"; },
         status::notSigned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, made before the change and examined after it, so the changes
        // do not add up.
        std::string copy = copyExecutable(probe("team"), dir / "modified");
        c.modify(copy);
        auto code = StaticCode::atPath(copy);
        EXPECT_EQ(code->signatureStatus(), c.expected);
        EXPECT_EQ(code->teamIdentifier(), std::nullopt);
        EXPECT_EQ(check(copy, sameTeamRequirement(kTeam)), c.expected);
        // This requirement names no anchor and matches the identifier the probe was signed with,
        // yet it fails too: a bad signature is reported before any clause is weighed.
        EXPECT_EQ(check(copy, "identifier \"tarnwick.Lantrel\""), c.expected);
    }
}

// A leaf edited to name our team keeps a valid signature by its own key, but no longer chains to the
// anchor: only the anchor clause keeps it out.
TEST(StaticCodeTest, CertificateEditedToNameOurTeamChainsToNoAnchor) {
    // DER stores the length of each field and of the structures around it. Only a replacement of
    // equal length keeps the edited certificate readable.
    ASSERT_EQ(kTeam.size(), kOtherTeam.size());
    TempDir dir;
    std::string leaf = signingFile("team-" + kOtherTeam + ".pem");
    std::string der = (dir / "leaf.der").string();
    ASSERT_EQ(openssl({"x509", "-in", leaf, "-outform", "DER", "-out", der}), 0);
    std::string bytes = tarn::test::readFile(der);
    // The team can stand in more than one subject field, so all occurrences are replaced.
    // Searching again from the same position still moves on, because the text there is now the
    // other team's.
    for (auto at = bytes.find(kOtherTeam); at != std::string::npos; at = bytes.find(kOtherTeam, at)) {
        bytes.replace(at, kTeam.size(), kTeam);
    }
    tarn::test::writeFile(der, bytes);
    std::string forged = (dir / "forged.pem").string();
    // Converting a certificate only parses it and does not check the issuer's signature, so the
    // edited one passes this step.
    ASSERT_EQ(openssl({"x509", "-inform", "DER", "-in", der, "-out", forged}), 0);

    std::string program = copyExecutable(probe("unsigned"), dir / "forged-program");
    // The edit left the public key alone, so the other team's private key still fits the
    // certificate and signing succeeds.
    CodeSigner::sign(program, "tarnwick.Lantrel",
                     {signingFile("team-" + kOtherTeam + ".key"), forged, {signingFile("intermediate.pem")}});
    auto code = StaticCode::atPath(program);
    ASSERT_EQ(code->signatureStatus(), status::success);
    EXPECT_FALSE(code->signingInformation()->anchored);
    // Only the leaf is listed although the intermediate was supplied: the issuer's signature does
    // not cover the edited bytes, so the chain ends at once.
    EXPECT_EQ(code->signingInformation()->certificates.size(), 1u);
    EXPECT_EQ(check(program, sameTeamRequirement(kTeam)), status::requirementFailed);
    EXPECT_EQ(check(program, kClientRequirement), status::requirementFailed);
}

TEST(StaticCodeTest, AnchorSettingDecidesWhatChainsAreTrusted) {
    // By default the build's root, where every account may read it: accounts verify signatures too.
    EXPECT_EQ(tarn::test::readFile(TrustAnchor::path()), tarn::test::readFile(signingFile("root.pem")));
    namespace fs = std::filesystem;
    for (const fs::path& path :
         {fs::path(TrustAnchor::path()), fs::path(TrustAnchor::path()).parent_path()}) {
        EXPECT_NE(fs::status(path).permissions() & fs::perms::others_read, fs::perms::none) << path;
    }
    const std::string anchors[] = {signingFile("team-" + kTeam + ".pem"), signingFile("intermediate.pem"),
                                   "/nonexistent/anchor.pem"};
    for (const auto& anchor : anchors) {
        SCOPED_TRACE(anchor);
        ScopedEnv env;
        env.set(TrustAnchor::kEnvironmentVariable, anchor);
        auto code = StaticCode::atPath(probe("team"));
        ASSERT_EQ(code->signatureStatus(), status::success);
        EXPECT_FALSE(code->signingInformation()->anchored);
        EXPECT_EQ(check(probe("team"), sameTeamRequirement(kTeam)), status::requirementFailed);
        EXPECT_EQ(check(probe("team"), "certificate leaf[subject.OU] = \"" + kTeam + "\""), status::success);
    }
}

TEST(StaticCodeTest, PathFailsOnceItNamesAnotherFile) {
    TempDir dir;
    std::string copy = copyExecutable(probe("team"), dir / "program");
    auto code = StaticCode::atPath(copy);
    EXPECT_EQ(code->path(), copy);

    // Removing the file first makes the copy a new file under the old name. Its content is the
    // same, so path() must be telling the files apart by something other than name or bytes.
    std::filesystem::remove(copy);
    copyExecutable(probe("team"), dir / "program");
    try {
        code->path();
        FAIL() << "path of a replaced file";
    } catch (const SecError& error) {
        EXPECT_EQ(error.status(), status::staticCodeNotFound);
    }
    try {
        // A file missing from the start gives the same status as one that was replaced, but here
        // already when the object is made.
        StaticCode::atPath((dir / "missing").string());
        FAIL() << "static code of a missing file";
    } catch (const SecError& error) {
        EXPECT_EQ(error.status(), status::staticCodeNotFound);
        EXPECT_EQ(error.localizedDescription(), "cannot find code object on disk");
    }
}
