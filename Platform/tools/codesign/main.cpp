// codesign: signs an executable with a signature trailer, or shows and checks one.
//
//   codesign --sign KEY --certificate CERT [--chain CERT]... --identifier ID FILE
//   codesign --display FILE
//   codesign --verify [--requirement TEXT] FILE
//
// Verification trusts the anchor of Platform/sec/TrustAnchor.hpp. Exit status 0 on success, 1 when the
// operation fails (with a line on standard error), 2 for a usage error.

#include <optional>
#include <string>
#include <vector>

#include "Platform/Console.hpp"
#include "Platform/sec/CodeSigner.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/sec/StaticCode.hpp"

namespace {

using namespace platform;

// An empty mode, file, identifier or certificate path means the word was not given, which the
// completeness test in parseOptions relies on. The requirement is optional instead, so an empty
// requirement text still counts as given and is compiled.
struct Options {
    std::string mode;
    sec::SigningIdentity identity;
    std::string identifier;
    std::optional<std::string> requirement;
    std::string file;
};

constexpr const char* kUsage =
    "usage: codesign --sign KEY --certificate CERT [--chain CERT]... --identifier ID FILE\n"
    "       codesign --display FILE\n"
    "       codesign --verify [--requirement TEXT] FILE";

// Returns nothing for a usage error. Each option that takes a value consumes it through ++i, so a
// value may itself begin with "--". A repeated option replaces the earlier value, except --chain,
// which collects its paths in the order given.
std::optional<Options> parseOptions(const std::vector<std::string>& words) {
    Options options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // False on the last word, so a trailing "--sign" matches no option branch, fails the "--"
        // test for a file name and ends as a usage error.
        bool hasValue = i + 1 < words.size();
        if (word == "--display" || word == "--verify") {
            options.mode = word;
        } else if (word == "--sign" && hasValue) {
            options.mode = word;
            options.identity.privateKeyPath = words[++i];
        } else if (word == "--certificate" && hasValue) {
            options.identity.certificatePath = words[++i];
        } else if (word == "--chain" && hasValue) {
            options.identity.chainPaths.push_back(words[++i]);
        } else if (word == "--identifier" && hasValue) {
            options.identifier = words[++i];
        } else if (word == "--requirement" && hasValue) {
            options.requirement = words[++i];
        } else if (i + 1 == words.size() && word.rfind("--", 0) != 0) {
            // Only the last word can be the file: in "--verify a b", a is at index 1 of 3, so it
            // is refused rather than overwritten by b.
            options.file = word;
        } else {
            return std::nullopt;
        }
    }
    bool complete = !options.mode.empty() && !options.file.empty() &&
                    (options.mode != "--sign" ||
                     (!options.identity.certificatePath.empty() && !options.identifier.empty()));
    return complete ? std::optional(options) : std::nullopt;
}

int display(const std::string& file) {
    auto code = sec::StaticCode::atPath(file);
    if (code->signatureStatus() != sec::status::success) {
        console::printErrorLine(file + ": " + sec::statusMessage(code->signatureStatus()));
        return 1;
    }
    // verifySignature fills the information only when it returns success, so the status check
    // above must stay ahead of this dereference.
    const auto& info = *code->signingInformation();
    console::printLine("Executable=" + file);
    console::printLine("Identifier=" + info.identifier);
    console::printLine("TeamIdentifier=" + info.teamIdentifier.value_or("not set"));
    // The leaf comes first. A chain that does not reach the anchor holds the leaf alone, so it
    // prints a single Authority line.
    for (const auto& certificate : info.certificates) {
        console::printLine("Authority=" + certificate.subjectValue("CN").value_or("(no common name)"));
    }
    // An unanchored chain is reported here but leaves the exit status at 0.
    console::printLine(std::string("Anchor=") + (info.anchored ? "trusted" : "not trusted"));
    if (info.infoPlistHash) {
        console::printLine("Info.plist=" + *info.infoPlistHash);
    }
    return 0;
}

int verify(const std::string& file, const std::optional<std::string>& requirementText) {
    // Compiled before the file is opened, so a syntax error is reported even when the file does
    // not exist.
    std::optional<sec::Requirement> requirement;
    if (requirementText) {
        requirement = sec::Requirement::compile(*requirementText);
    }
    // A null pointer asks for the signature status alone. With a requirement, a bad signature is
    // still reported first, as the requirement is tested only on a valid one.
    sec::OSStatus result =
        sec::StaticCode::atPath(file)->checkValidity(requirement ? &*requirement : nullptr);
    if (result != sec::status::success) {
        console::printErrorLine(file + ": " + sec::statusMessage(result));
        return 1;
    }
    console::printLine(file + ": valid on disk");
    if (requirement) {
        console::printLine(file + ": satisfies the requirement");
    }
    return 0;
}

int run(const Options& options) {
    if (options.mode == "--display") {
        return display(options.file);
    }
    if (options.mode == "--verify") {
        return verify(options.file, options.requirement);
    }
    // parseOptions lets through just three modes, so what remains here is --sign.
    sec::CodeSigner::sign(options.file, options.identifier, options.identity);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        platform::console::printErrorLine(kUsage);
        return 2;
    }
    try {
        return run(*options);
    } catch (const platform::Error& error) {
        std::string detail = error.localizedDescription();
        // The description of a requirement that does not parse is a general status message; the
        // parser's account of the error travels in the user info and is appended when present.
        if (auto* sec = dynamic_cast<const platform::NSError*>(&error)) {
            auto syntax = sec->userInfo().find(platform::sec::SecError::kRequirementSyntaxKey);
            if (syntax != sec->userInfo().end()) {
                detail += ": " + syntax->second;
            }
        }
        platform::console::printErrorLine("codesign: " + detail);
        return 1;
    }
}
