/*
 * Carries out one bless from first check to installed files and turns the outcome into a reply.
 * performBless drives the steps in a fixed order: the running app is verified, its bundle is held
 * open by descriptor, the helper is copied out of it, and app and helper are checked against each
 * other before an administrator is asked. App and Helper carry the open descriptors and verified
 * code from step to step, so later steps work on what earlier ones checked. A step that fails
 * throws BlessFailure with its code; RequesterGoneAway ends the work without a reply.
 */
#include "BlessWork.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Console.hpp"
#include "Platform/ElfSection.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/Sha256.hpp"
#include "Platform/launchd/JobDescription.hpp"
#include "Platform/launchd/JobError.hpp"
#include "Platform/sec/HardenedProgram.hpp"
#include "Platform/sec/PinnedProcess.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/sec/StaticCode.hpp"

namespace launchd {
namespace {

using platform::FileDescriptor;
using platform::PropertyList;
using platform::launchd::BlessErrorCode;
using platform::launchd::BlessReply;
using platform::sec::ExecutableIdentity;
using platform::sec::Requirement;
using platform::sec::StaticCode;
namespace status = platform::sec::status;

// What an app's Info.plist and a helper may weigh; anything larger is refused before it is read whole.
constexpr off_t kLargestInfoPlist = 1 << 20;
// 256 MiB, 268435456 bytes. It is applied twice in copyHelper: to the size before copying, and
// again by copyUpTo to the bytes actually read, since the file may grow in between.
constexpr off_t kLargestHelper = off_t{256} << 20;

// Why a bless fails, with the code its requester is answered with.
class BlessFailure : public platform::launchd::JobError {
  public:
    // The message reaches the requester as it stands, through BlessReply::failure in performBless,
    // so it has to be a sentence that makes sense to a user.
    BlessFailure(BlessErrorCode code, std::string message) : JobError(std::move(message)), code_(code) {}
    BlessErrorCode code() const { return code_; }

  private:
    BlessErrorCode code_;
};

// The requester went away; its bless ends without an answer.
struct RequesterGoneAway {};

// Both the place the helper is installed at and the program that launchdListOf demands of the job.
// The two must come from here, or a job could pass the check and then start some other file.
std::string helperPath(const std::string& label) {
    return std::string(platform::launchd::kPrivilegedHelperToolsFolder) + "/" + label;
}

std::string jobFilePath(const std::string& label) {
    return std::string(platform::launchd::kLaunchDaemonsFolder) + "/" + label + ".plist";
}

// A file below the folder, reached without any link (nor "..", nor a mount point's magic), so that
// nothing in the bundle can lead root's look elsewhere.
FileDescriptor openBeneath(int folder, const std::string& path, int flags) {
    // Zeroed first, because the kernel refuses an openat2 call whose unused fields hold anything
    // else.
    open_how how{};
    // A descriptor that only names a file takes no other flag.
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | ((flags & O_PATH) != 0 ? 0 : O_NOCTTY));
    // RESOLVE_NO_SYMLINKS applies to each component of the path, where O_NOFOLLOW would guard just
    // the last one. A path that breaks one of these rules makes the open fail, so callers see an
    // empty descriptor and no file elsewhere is touched.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return FileDescriptor(static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how)));
}

// Nothing (an identity of zeros) for a descriptor that cannot be read.
ExecutableIdentity identityOf(int fd) {
    ExecutableIdentity identity;
    platform::sec::ExecutableFile::identityOf(fd, identity);
    return identity;
}

// The size of an open regular file, or -1 for anything else.
off_t regularSize(int fd) {
    // A folder, pipe or device gives -1, which callers tell apart from an empty file's 0.
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
}

// Copies all of an open file, up to the limit, to the other; false on an error or past the limit.
bool copyUpTo(int from, int to, off_t limit) {
    std::vector<char> buffer(1 << 16);
    off_t copied = 0;
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        // Counted before writing, so the copy never grows past the limit. A file of exactly the
        // limit still passes, and one byte more fails.
        copied += n;
        if (copied > limit) {
            return false;
        }
        // A write may take fewer bytes than it was given, so the rest is offered again from where
        // it stopped; an interrupted write adds 0 and is repeated.
        for (ssize_t written = 0; written < n;) {
            ssize_t now = ::write(to, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (now < 0 && errno != EINTR) {
                return false;
            }
            written += now > 0 ? now : 0;
        }
    }
}

// The name shown to the administrator. A uid without an entry, or one whose lookup fails, is shown
// by number: 1234 becomes "#1234".
std::string accountName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return "#" + std::to_string(uid);
}

// The requesting app as it runs: its verified code and the bundle it lies in.
struct App {
    std::shared_ptr<const StaticCode> code;
    std::string path;
    FileDescriptor bundle;
};

// The text continues the sentence "The requesting program ...", so callers pass a path with a verb
// or just a verb phrase.
BlessFailure notAnApp(const std::string& why) {
    return {BlessErrorCode::requesterInvalid, "The requesting program " + why};
}

// The bundle folder of a program at BUNDLE.app/Contents/MacOS/NAME, held open, once it is certain that
// the program in it is the running one.
FileDescriptor bundleOf(const platform::sec::ExecutableFile& program) {
    // For /Applications/Foo.app/Contents/MacOS/Foo the three parents are .../Contents/MacOS,
    // .../Contents and /Applications/Foo.app. The check is on names alone; what really lies there
    // is settled by the identities below.
    std::filesystem::path path(program.path());
    std::filesystem::path macos = path.parent_path();
    std::filesystem::path contents = macos.parent_path();
    std::filesystem::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app") {
        throw notAnApp(program.path() + " does not lie in an app bundle (NAME.app/Contents/MacOS)");
    }
    // The bundle is opened by its path, which could meanwhile lead to another folder. Looking up
    // the program again from this descriptor and comparing device and inode with the running file
    // ties the folder to the process. Later steps then start from the descriptor and not from the
    // path.
    FileDescriptor folder(::open(bundle.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor inside =
        folder ? openBeneath(folder.get(), "Contents/MacOS/" + path.filename().string(), O_PATH)
               : FileDescriptor();
    ExecutableIdentity running = program.identity();
    ExecutableIdentity found = inside ? identityOf(inside.get()) : ExecutableIdentity{};
    if (!inside || found.device != running.device || found.inode != running.inode) {
        throw notAnApp(program.path() + " is no longer the program of its bundle");
    }
    return folder;
}

App checkRequester(const platform::xpc::PeerProcess& requester) {
    try {
        auto process = platform::sec::PinnedProcess::paired(requester.descriptor(), requester.pid());
        platform::sec::ExecutableFile program = process.openExecutable();
        // The bundle stays empty until the code has passed its checks, and is filled by bundleOf
        // last.
        App app{StaticCode::verify(program), program.path(), {}};
        if (platform::sec::OSStatus valid = app.code->checkValidity(); valid != status::success) {
            throw notAnApp(app.path + " is not validly signed: " + platform::sec::statusMessage(valid));
        }
        if (!process.runsHardened()) {
            throw notAnApp(app.path + " does not run hardened");
        }
        app.bundle = bundleOf(program);
        return app;
    } catch (const platform::sec::SecError& error) {
        // A process that exits in the middle of the look makes the reads fail too. Such an error
        // is not held against the program: with the requester gone there is nobody to answer.
        if (!requester.isAlive()) {
            throw RequesterGoneAway{};
        }
        throw notAnApp("cannot be read: " + error.localizedDescription());
    }
}

BlessFailure unpaired(const std::string& why) {
    return {BlessErrorCode::requirementsNotSatisfied, why};
}

PropertyList parsed(const std::string& bytes, const std::string& what) {
    try {
        return PropertyList::parse(bytes);
    } catch (const platform::Error& error) {
        throw unpaired(what + " cannot be read: " + error.localizedDescription());
    }
}

// Nothing for text that does not compile, leaving the consequence to the caller: helperRequirement
// refuses the bless, while checkPairing goes on to the next entry.
std::optional<Requirement> compiled(const std::string& text) {
    try {
        return Requirement::compile(text);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

// The requirement under SMPrivilegedExecutables -> LABEL in the app's Info.plist.
Requirement helperRequirement(const App& app, const std::string& label) {
    // O_NONBLOCK keeps the open from hanging should the name belong to a pipe; regularSize then
    // turns the pipe away.
    FileDescriptor file = openBeneath(app.bundle.get(), "Contents/Info.plist", O_RDONLY | O_NONBLOCK);
    off_t size = file ? regularSize(file.get()) : -1;
    // The clamp makes the buffer's size valid before the checks below: -1 becomes 0, and an
    // oversized file gets no more than 1 MiB.
    std::string bytes(static_cast<std::size_t>(std::clamp<off_t>(size, 0, kLargestInfoPlist)), '\0');
    // The read must deliver exactly the size seen before, so a file that shrank in between is
    // refused here.
    if (size < 0 || size > kLargestInfoPlist ||
        ::pread(file.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        throw unpaired("The app's Info.plist cannot be read");
    }
    // What the bundle says of itself counts only as its signer wrote it.
    const std::optional<std::string>& sealed = app.code->signingInformation()->infoPlistHash;
    // The hash is taken over the same bytes that are parsed below, not over a second read, so the
    // file cannot differ between check and use. A signature without a hash for the list fails as
    // well.
    if (!sealed || *sealed != platform::crypto::hexString(platform::crypto::sha256(bytes))) {
        throw notAnApp(app.path + " has an Info.plist that its signature does not seal");
    }
    PropertyList list = parsed(bytes, "The app's Info.plist");
    const PropertyList* executables = list.find("SMPrivilegedExecutables");
    const PropertyList* entry = executables ? executables->find(label) : nullptr;
    const std::string* text = entry ? entry->asString() : nullptr;
    if (!text) {
        throw unpaired("The app's Info.plist names no requirement for " + label +
                       " in SMPrivilegedExecutables");
    }
    std::optional<Requirement> requirement = compiled(*text);
    if (!requirement) {
        throw unpaired("The app's requirement for " + label + " is not a valid requirement");
    }
    return std::move(*requirement);
}

// The helper as it was found in the bundle: a copy of root's alone, which every check reads and which is
// what gets installed, and the identity of the bundle's file when it was copied.
struct Helper {
    std::string where;
    std::string relativePath;
    FileDescriptor copy;
    ExecutableIdentity original;
    std::shared_ptr<const StaticCode> code;

    // Lets code that wants a path read the copy, which has no name of its own. It holds in this
    // process and while the copy is open.
    std::string copyPath() const { return "/proc/self/fd/" + std::to_string(copy.get()); }
};

BlessFailure badHelper(const Helper& helper, const std::string& why) {
    return {BlessErrorCode::helperInvalid, "The helper tool " + helper.where + " " + why};
}

Helper copyHelper(const App& app, const std::string& label) {
    Helper helper;
    helper.relativePath = "Contents/Library/LaunchServices/" + label;
    // Three steps up from the app's program is its bundle:
    // /Applications/Foo.app/Contents/MacOS/Foo gives /Applications/Foo.app. This path serves to
    // name the helper; the file itself is opened from the bundle's descriptor.
    helper.where =
        std::filesystem::path(app.path).parent_path().parent_path().parent_path() / helper.relativePath;
    FileDescriptor file = openBeneath(app.bundle.get(), helper.relativePath, O_RDONLY | O_NONBLOCK);
    if (!file) {
        throw badHelper(helper, std::string("cannot be opened: ") + std::strerror(errno));
    }
    off_t size = regularSize(file.get());
    if (size < 0) {
        throw badHelper(helper, "is not a regular file");
    }
    if (size > kLargestHelper) {
        throw badHelper(helper, "is too large");
    }
    // Taken before the first byte is copied, so that a change made during the copy also shows when
    // confirmUnchanged compares.
    helper.original = identityOf(file.get());
    // O_TMPFILE creates a file without a name, which nobody can open by path in the folder and
    // which vanishes with its last descriptor. A bless that fails later thus leaves no copy behind
    // to clean up.
    helper.copy = FileDescriptor(
        ::open(platform::launchd::kPrivilegedHelperToolsFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!helper.copy) {
        throw BlessFailure(BlessErrorCode::internalFailure,
                           std::string("Cannot make a copy of the helper tool: ") + std::strerror(errno));
    }
    if (!copyUpTo(file.get(), helper.copy.get(), kLargestHelper)) {
        throw badHelper(helper, "cannot be read whole");
    }
    try {
        // Verification reads the copy, not the bundle's file, so later changes in the bundle do
        // not affect what was verified.
        helper.code =
            StaticCode::verify(platform::sec::ExecutableFile::open(helper.copyPath(), helper.where));
    } catch (const platform::sec::SecError& error) {
        throw badHelper(helper, "cannot be verified: " + error.localizedDescription());
    }
    if (platform::sec::OSStatus valid = helper.code->checkValidity(); valid != status::success) {
        throw badHelper(helper, "is not validly signed: " + platform::sec::statusMessage(valid));
    }
    return helper;
}

std::optional<std::string> sectionOf(const Helper& helper, const char* name) {
    return platform::elf::readSection(helper.copyPath(), name);
}

// App and helper each satisfy what the other requires.
void checkPairing(const App& app, const Helper& helper, const Requirement& helperRequirement,
                  const std::string& label) {
    // The signature alone was checked in copyHelper; this second look adds the requirement that
    // the app's signer set for this label.
    if (helper.code->checkValidity(&helperRequirement) != status::success) {
        throw unpaired("The helper tool " + helper.where + " does not satisfy the app's requirement for " +
                       label);
    }
    std::optional<std::string> info;
    try {
        // A section that cannot be read is treated like a missing one: either way the helper names
        // no clients, and the pairing fails.
        info = sectionOf(helper, "__info_plist");
    } catch (const platform::Error&) {
    }
    if (!info) {
        throw unpaired("The helper tool " + helper.where + " carries no information list");
    }
    PropertyList list = parsed(*info, "The helper tool's information list");
    const PropertyList* clients = list.find("SMAuthorizedClients");
    const PropertyList::Array* texts = clients ? clients->asArray() : nullptr;
    // One satisfied entry is enough. Entries that are no text or do not compile are passed over,
    // so a bad one does not spoil a good one after it. Without the list the loop runs zero times
    // and the app is refused.
    for (const auto& text : texts ? *texts : PropertyList::Array{}) {
        std::optional<Requirement> requirement = text.asString() ? compiled(*text.asString()) : std::nullopt;
        if (requirement && app.code->checkValidity(&*requirement) == status::success) {
            return;
        }
    }
    throw unpaired("The app does not satisfy the SMAuthorizedClients of the helper tool " + helper.where);
}

// The helper's embedded launchd list, which must be a job for LABEL that runs the blessed helper.
std::string launchdListOf(const Helper& helper, const std::string& label) {
    std::optional<std::string> bytes;
    try {
        // Unlike the information list in checkPairing, a section that is absent and one that
        // cannot be read get different codes here.
        bytes = sectionOf(helper, "__launchd_plist");
    } catch (const platform::Error& error) {
        throw BlessFailure(BlessErrorCode::launchdListUnreadable,
                           "The helper tool's launchd list cannot be read: " + error.localizedDescription());
    }
    if (!bytes) {
        throw BlessFailure(BlessErrorCode::launchdListMissing,
                           "The helper tool " + helper.where + " carries no launchd list");
    }
    try {
        auto job = platform::launchd::JobDescription::fromPropertyList(PropertyList::parse(*bytes));
        // The label must be the requested one, or the bless would put a job in place under a name
        // that was never approved. The job must also offer at least one Mach service.
        if (job.label != label || job.machServices.empty() || job.program != helperPath(label)) {
            throw platform::launchd::JobError("it is no job for " + label + " that runs the helper tool");
        }
    } catch (const platform::Error& error) {
        throw BlessFailure(BlessErrorCode::launchdListUnreadable,
                           "The helper tool's launchd list is unusable: " + error.localizedDescription());
    }
    // The bytes as embedded, not a list written anew from the parsed job, so the installed job
    // file has the very content checked here.
    return *bytes;
}

// Returns just when the administrator allowed it. The refusals share one code and differ in their
// message; a requester that left is no refusal and gets no reply.
void approve(const ApprovalSettings& settings, const ApprovalQuestion& question, const RequesterGone& gone) {
    auto denied = [](const std::string& why) { return BlessFailure(BlessErrorCode::approvalDenied, why); };
    switch (askApproval(settings, question, gone)) {
        case ApprovalAnswer::allowed:
            return;
        case ApprovalAnswer::denied:
            throw denied("The administrator's approval was denied");
        case ApprovalAnswer::cancelled:
            throw denied("The administrator's approval was cancelled");
        case ApprovalAnswer::notInTime:
            throw denied("The administrator's approval was not given within " +
                         std::to_string(settings.timeout.count()) + " seconds");
        case ApprovalAnswer::noDisplay:
            // Also goes to the console, since the cause lies with the machine and not with the
            // requester.
            platform::console::printErrorLine("launchd: bless: no display to ask on for the approval of " +
                                              question.label + " for " + question.account + ": denied");
            throw denied("The administrator's approval could not be asked for: there is no display");
        case ApprovalAnswer::requesterGone:
            throw RequesterGoneAway{};
    }
}

// The helper in the bundle is still the very file that was copied: unchanged, not replaced.
void confirmUnchanged(const App& app, const Helper& helper) {
    // Needed because the approval may take minutes, in which the bundle can be updated. O_PATH
    // suffices, as the identity is compared and no content is read.
    FileDescriptor now = openBeneath(app.bundle.get(), helper.relativePath, O_PATH);
    if (!now || identityOf(now.get()) != helper.original) {
        throw badHelper(helper, "changed during the bless");
    }
}

// The list is written under a temporary name in the same folder and then renamed, so a reader of
// the final name finds the old file or the whole new one, never a part.
void writeJobFile(const std::string& label, const std::string& list) {
    std::string path = jobFilePath(label);
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the X's in the string itself, so afterwards it holds the real name for
    // rename and unlink.
    FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    // The file starts out as 0600; its mode is widened before the rename, so it is readable by
    // everyone as soon as it has its final name.
    bool written = out && ::fchmod(out.get(), 0644) == 0 &&
                   ::write(out.get(), list.data(), list.size()) == static_cast<ssize_t>(list.size()) &&
                   ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        // Kept before unlink, which may set errno anew.
        int error = errno;
        ::unlink(temporary.c_str());
        throw BlessFailure(BlessErrorCode::internalFailure,
                           "Cannot write the job file " + path + ": " + std::strerror(error));
    }
}

void install(const Helper& helper, const std::string& label, const std::string& list) {
    try {
        // The helper goes first: the job file names it as its program, and no job file is written
        // when this step fails.
        platform::sec::installHardened(helper.copy.get(), helperPath(label));
    } catch (const platform::Error& error) {
        throw BlessFailure(BlessErrorCode::internalFailure,
                           "Cannot install the helper tool: " + error.localizedDescription());
    }
    writeJobFile(label, list);
}

}  // namespace

std::optional<BlessReply> performBless(const BlessJob& job, const ApprovalSettings& approval) {
    RequesterGone gone = [&job](std::chrono::milliseconds within) {
        // A process descriptor becomes readable when its process exits, and POLLRDHUP reports that
        // the other end closed the connection; either one means gone. With 0 milliseconds this is
        // a mere glance, with more it waits that long for a departure.
        pollfd watch[2] = {{job.requester.pidFd(), POLLIN, 0}, {job.connection, POLLRDHUP, 0}};
        return ::poll(watch, 2, static_cast<int>(within.count())) != 0;
    };
    const std::string& label = job.request.label;
    try {
        if (gone(std::chrono::milliseconds(0))) {
            return std::nullopt;
        }
        App app = checkRequester(job.requester);
        Requirement requirement = helperRequirement(app, label);
        Helper helper = copyHelper(app, label);
        checkPairing(app, helper, requirement, label);
        std::string list = launchdListOf(helper, label);
        const platform::Credentials* account = job.requester.credentials();
        // The question comes after the checks, so an administrator is asked just about pairs that
        // could be installed. Without credentials the uid is -1, 4294967295 as a uid_t, which
        // accountName shows by number if no account has it.
        approve(approval,
                {accountName(account ? account->uid : static_cast<uid_t>(-1)), label,
                 app.code->signingInformation()->identifier},
                gone);
        // Last look before anything is installed, for a requester that left around the time of the
        // approval.
        if (gone(std::chrono::milliseconds(0))) {
            return std::nullopt;
        }
        confirmUnchanged(app, helper);
        install(helper, label, list);
        return BlessReply{};
    } catch (const BlessFailure& failure) {
        return BlessReply::failure(failure.code(), failure.localizedDescription());
    } catch (const RequesterGoneAway&) {
        return std::nullopt;
    }
}

}  // namespace launchd
