// The two ends of the XPC transport across real processes: the test programs TransportTestServer.cpp and
// TransportTestClient.cpp, signed by the build's team, by the second team, or not at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/integration/xpc/LineProcess.hpp"
#include "tests/integration/xpc/WireRelay.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XpcTestService.hpp"

using namespace std::chrono_literals;
using tarn::test::LineProcess;
using Lines = std::vector<std::string>;

namespace {

// The server signed by the other team is told to accept this team, so that in that test the
// refusal comes from the client's own check.
const std::string kTeam = TARN_SIGNING_TEAM_ID;
const std::string kService = "tarn.test.transport";

// For example, "client-team" gives TARN_TRANSPORT_PROGRAMS + "/transport-client-team".
std::string program(const std::string& name) {
    return std::string(TARN_TRANSPORT_PROGRAMS) + "/transport-" + name;
}

const std::string kServerTeam = program("server-team");
const std::string kServerOtherTeam = program("server-other-team");
const std::string kClientTeam = program("client-team");
const std::string kClientOtherTeam = program("client-other-team");
const std::string kClientUnsigned = program("client-unsigned");

// What a client prints for "installPKG" when the server process has been given no checksum. Two
// tests rely on it, one of them to prove that a fresh server took the call.
const std::string kInstallFailure =
    "XPCActionError InstallPKGError(\"Installation failed\", \"installer: no checksum was set\")";

// A copy of the program with one byte of its signed code changed.
std::string tamperedCopy(const std::string& from, const std::filesystem::path& to) {
    // Without copy options this throws if the target exists, so the caller has to pass a path that
    // is not there yet.
    std::filesystem::copy_file(from, to);
    std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
    // The parentheses around the first iterator keep the line from being read as a function
    // declaration. The iterators work on the stream's buffer and leave its state flags alone, so
    // the seek below needs no clear().
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t at = bytes.find("tamper-target");
    EXPECT_NE(at, std::string::npos);
    file.seekp(static_cast<std::streamoff>(at));
    // "tamper-target" becomes "Tamper-target": the length and all offsets stay the same, so the
    // program still loads as before and differs in content alone. The stream is closed on return,
    // before the caller can start the copy.
    file.put('T');
    return to.string();
}

// A copy whose signature is intact but which is not set-group-id, so not hardened. (The copy's group is
// the code-signing group: this test program runs hardened.)
std::string plainCopy(const std::string& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
    return to.string();
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // A search backwards from position 0 can match at the very start or not at all, so the rest of
    // the text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

std::size_t countOf(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Starts servers and clients with the service name in the place where the programs expect it. The
// environment and the rendezvous are members, so they are set up before a test body starts a
// process and outlive the processes it holds in local variables.
class XpcTransportTest : public ::testing::Test {
  protected:
    XpcTransportTest() { env_.set("TARN_CODESIGN_ANCHOR", std::string(TARN_SIGNING_DIR) + "/root.pem"); }

    // Puts the service name before the options, so {"--sleep-ms", "600"} becomes {service,
    // "--sleep-ms", "600"}. It returns after "ready", so a client started next does not race the
    // server's start. A missing "ready" is recorded as a failure, but the process is still
    // returned.
    static std::unique_ptr<LineProcess> startServer(const std::string& path,
                                                    std::vector<std::string> options = {},
                                                    const std::string& service = kService) {
        options.insert(options.begin(), service);
        auto server = std::make_unique<LineProcess>(path, options);
        EXPECT_TRUE(server->waitForLine("ready")) << testing::PrintToString(server->lines());
        return server;
    }
    // Returns at once, unlike startServer; a test has to wait for a line of the client before it
    // relies on how far the steps have come.
    static std::unique_ptr<LineProcess> startClient(const std::string& path, std::vector<std::string> steps) {
        steps.insert(steps.begin(), kService);
        return std::make_unique<LineProcess>(path, steps);
    }
    // What a client printed, run to its end.
    static Lines runClient(const std::string& path, std::vector<std::string> steps) {
        auto client = startClient(path, std::move(steps));
        Lines lines = client->linesWithin(20s);
        // Failed calls are expected as printed lines, not as a failing exit code, so anything but
        // 0 means that the client itself broke off.
        EXPECT_EQ(client->waitUntilExit(), 0) << testing::PrintToString(lines);
        return lines;
    }

    tarn::test::TestRendezvous rendezvous_;
    tarn::test::ScopedEnv env_;
};

// A suite name of its own lets a gtest filter select or leave out the test that depends on timing.
class XpcTransportConcurrencyTest : public XpcTransportTest {};

// The server's resident set, in KiB.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (startsWith(line, "VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Attacks on the server by processes of the same account; each ends with the server still serving a
// client of its team, in a bounded resident set and with few lines written.
class XpcTransportAttackTest : public XpcTransportTest {
  protected:
    void SetUp() override {
        server_ = startServer(kServerTeam, {"--unchecked-ms", "1000"});
        baselineKiB_ = residentKiB(server_->pid());
    }
    Lines attack(const std::string& program, std::vector<std::string> arguments,
                 std::chrono::milliseconds within = 40s) {
        arguments.insert(arguments.begin(), {"--attack"});
        arguments.insert(arguments.begin() + 2, kService);
        LineProcess attacker(program, arguments);
        Lines lines = attacker.linesWithin(within);
        EXPECT_EQ(attacker.waitUntilExit(), 0) << testing::PrintToString(lines);
        return lines;
    }
    void expectStillServingWithinBounds(std::size_t maxLines = 10) {
        EXPECT_EQ(runClient(kClientTeam, {"setPKGLocation=after"}), Lines{"setPKGLocation=after: ok"});
        Lines seen = server_->linesWithin(500ms);
        Lines all = server_->lines();
        EXPECT_EQ(countOf(all, "handled setPKGLocation after"), 1u) << testing::PrintToString(all);
        EXPECT_EQ(countOf(all, "handled setPKGLocation attack"), 0u);
        EXPECT_EQ(countOf(all, "handled setPKGLocation child"), 0u);
        // Besides the refusals: "ready", the last client's request and its going away.
        EXPECT_LE(all.size(), maxLines + 3) << testing::PrintToString(all);
        // Nothing an unchecked client sent stays buffered: a few MiB of threads and caches at most.
        EXPECT_LT(residentKiB(server_->pid()) - baselineKiB_, 32 * 1024);
    }

    std::unique_ptr<LineProcess> server_;
    long baselineKiB_ = 0;
};

}  // namespace

TEST_F(XpcTransportTest, EachNewConnectionSendsNoopBeforeItsFirstRequestAndOnlyThen) {
    // The client talks to the relay, which passes everything on to the server and writes it down.
    const std::string upstream = kService + ".server";
    // The relay takes the name the client connects to, and the server registers under
    // "tarn.test.transport.server", so the client needs no change to be observed.
    tarn::test::WireRelay relay(kService, upstream);
    auto server = startServer(kServerTeam, {}, upstream);
    // The "wait" step prints "waiting" and holds the client until SIGUSR1, which gives the test
    // time to replace the server between the two installPKG calls of one client process.
    auto client = startClient(kClientTeam, {"setChecksum=abc", "installPKG", "wait", "installPKG"});
    ASSERT_TRUE(client->waitForLine("waiting"));
    EXPECT_EQ(client->lines(), (Lines{"setChecksum=abc: ok", "installPKG: true", "waiting"}))
        << testing::PrintToString(server->lines());
    // The number is the connection's. Two requests on connection 1 give three lines, not four,
    // because the second request sends no further "noop".
    EXPECT_EQ(relay.waitForRequests(3), (Lines{"1 noop", "1 setChecksum", "1 installPKG"}));

    // A new server process, which knows no checksum: the client's connection is interrupted and dropped.
    server.reset();
    // The old server is reset first: a plain assignment would start the new process while the old
    // one still held the same service name.
    server = startServer(kServerTeam, {}, upstream);
    client->signal(SIGUSR1);
    // The checksum "abc" lived in the old process, so this failure shows that the call reached the
    // new one.
    EXPECT_TRUE(client->waitForLine("installPKG: " + kInstallFailure))
        << testing::PrintToString(client->lines()) << testing::PrintToString(server->lines());
    // The three earlier lines stay and connection 2 adds two: a reconnect begins with "noop"
    // again, even though the client process is the same.
    EXPECT_EQ(relay.waitForRequests(5),
              (Lines{"1 noop", "1 setChecksum", "1 installPKG", "2 noop", "2 installPKG"}));
    EXPECT_EQ(client->waitUntilExit(), 0);
}

TEST_F(XpcTransportTest, HandlerResultsAndFailuresReachTheCaller) {
    auto server = startServer(kServerTeam);
    // The order matters: the first installPKG has to run before a checksum is set, the second
    // after it, and "uninstall" comes last because it ends the server.
    Lines lines = runClient(kClientTeam, {"installPKG", "setChecksum=", "plainFailure", "notRegistered",
                                          "setChecksum=abc", "installPKG", "uninstall"});
    EXPECT_EQ(
        lines,
        (Lines{
            // The route declares XPCActionError: the error itself.
            "installPKG: " + kInstallFailure,
            // The route declares none: the handler failure, without the error.
            "setChecksum=: TransportError handlerError(HandlerFailure(localizedDescription: \"The "
            "operation couldn\u2019t be completed. (XPCActionError error 0.)\", typeName: "
            "\"XPCActionError\", underlyingError: noDecodingPossible))",
            "plainFailure: TransportError handlerError(HandlerFailure(localizedDescription: \"plain "
            "failure\", typeName: \"std::runtime_error\", underlyingError: notEncoded))",
            "notRegistered: TransportError routeNotRegistered(routeName: [\"tests\", \"notRegistered\"])",
            "setChecksum=abc: ok",
            "installPKG: true",
            // The server ends while handling it.
            "uninstall: TransportError connectionInterrupted",
        }));
    // The "uninstall" step has made the server end by itself, so its output is complete here and
    // its exit code can be checked without a signal.
    Lines seen = server->linesWithin(10s);
    EXPECT_EQ(server->waitUntilExit(), 0);
    auto errors =
        std::count_if(seen.begin(), seen.end(), [](const auto& line) { return startsWith(line, "error: "); });
    // The three handler failures and the unregistered route.
    EXPECT_EQ(errors, 4) << testing::PrintToString(seen);
    EXPECT_EQ(countOf(seen, "error: routeNotRegistered(routeName: [\"tests\", \"notRegistered\"])"), 1u);
    // The error handler sees the InstallPKGError wrapped in a HandlerFailure, while the caller of
    // the same route received the bare XPCActionError.
    EXPECT_EQ(
        countOf(seen,
                "error: handlerError(HandlerFailure(localizedDescription: \"The operation couldn\u2019t "
                "be completed. (XPCActionError error 2.)\", typeName: \"XPCActionError\", "
                "underlyingError: InstallPKGError(\"Installation failed\", \"installer: no checksum was "
                "set\")))"),
        1u)
        << testing::PrintToString(seen);
}

TEST_F(XpcTransportTest, MessagesTheServerCannotAcceptGetNoReplyAndReachTheErrorHandler) {
    tarn::test::TempDir folder("tarn-tampered");
    const std::string tampered = tamperedCopy(kClientTeam, folder / "transport-client-tampered");
    const std::string notHardened = plainCopy(kClientTeam, folder / "transport-client-copy");
    struct Case {
        std::string client;
        std::vector<std::string> options;
        std::string outcome;
        std::string serverLine;
    };
    const Case cases[] = {
        // Handled, though there is no one to answer; the server goes on.
        {kClientTeam, {"--no-reply"}, "sent", "handled installPKG"},
        {kClientTeam, {}, "reply", "handled installPKG"},
        {kClientTeam,
         {"--no-bookmark"},
         "no reply",
         "error: decodingError(description: \"Key not found: __client_bookmark"},
        // Turned away as they connect: their connection ends before anything they sent is read.
        {kClientUnsigned, {}, "error object <error: Connection interrupted>", "error: insecure"},
        {tampered, {}, "error object <error: Connection interrupted>", "error: insecure"},
        // Signed by the team, but what its invoker chose may have been loaded into it.
        {notHardened, {}, "error object <error: Connection interrupted>", "error: insecure"},
    };
    auto server = startServer(kServerTeam);
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--raw", kService};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        LineProcess client(c.client, arguments);
        EXPECT_EQ(client.linesWithin(10s), Lines{c.outcome}) << c.client;
        auto line =
            server->waitForLine([&c](const std::string& next) { return startsWith(next, c.serverLine); });
        EXPECT_TRUE(line) << c.client << testing::PrintToString(server->lines());
    }
}

TEST_F(XpcTransportTest, AClientOfAnotherTeamIsTurnedAwayAsItConnectsAndDoesNotHang) {
    auto server = startServer(kServerTeam);
    EXPECT_EQ(runClient(kClientOtherTeam, {"installPKG", "setChecksum=abc"}),
              (Lines{"installPKG: TransportError connectionInterrupted",
                     "setChecksum=abc: TransportError connectionInterrupted"}));
    // One line for each call's one connection, none for what was sent on it.
    EXPECT_TRUE(server->waitForLine("error: insecure"));
    EXPECT_TRUE(server->waitForLine("error: insecure"));
    server->linesWithin(300ms);
    EXPECT_EQ(server->lines(), (Lines{"ready", "error: insecure", "error: insecure"}));
}

TEST_F(XpcTransportTest, AServerOfAnotherTeamFailsEveryCallAndEachCallChecksAgain) {
    // The server itself would answer the build's team.
    auto server = startServer(kServerOtherTeam, {"--accept-team", kTeam});
    // The final "wait" keeps the client alive while the server's lines are counted, so a
    // connection closed by the end of the process cannot be mistaken for one closed by a call.
    auto client = startClient(kClientTeam, {"installPKG", "setChecksum=abc", "wait"});
    ASSERT_TRUE(client->waitForLine("waiting"));
    EXPECT_EQ(client->lines(), (Lines{"installPKG: TransportError insecure",
                                      "setChecksum=abc: TransportError insecure", "waiting"}));
    // Each call opened a connection of its own, answered only "noop" on it, and the client closed it.
    Lines seen = server->linesWithin(500ms);
    // Two calls give two closed connections. A handled installPKG would have added a "handled"
    // line as well.
    EXPECT_EQ(seen, (Lines{"error: connectionInvalid", "error: connectionInvalid"}));
}

TEST_F(XpcTransportTest, AServerThatDoesNotRunHardenedFailsEveryCall) {
    tarn::test::TempDir folder("tarn-copy");
    auto server = startServer(plainCopy(kServerTeam, folder / "transport-server-copy"));
    EXPECT_EQ(runClient(kClientTeam, {"installPKG", "setChecksum=abc"}),
              (Lines{"installPKG: TransportError insecure", "setChecksum=abc: TransportError insecure"}));
}

TEST_F(XpcTransportTest, AClientWithoutTeamFailsEveryCallWithoutSending) {
    auto server = startServer(kServerTeam);
    const std::string misconfigured =
        "TransportError misconfiguredClient(description: \"This client does not have a team identifier\")";
    EXPECT_EQ(runClient(kClientUnsigned, {"installPKG", "setChecksum=abc"}),
              (Lines{"installPKG: " + misconfigured, "setChecksum=abc: " + misconfigured}));
    // Had it connected, the server would have heard of it when the client went away.
    EXPECT_EQ(server->linesWithin(300ms), Lines{});
}

TEST_F(XpcTransportConcurrencyTest, TwoRequestsOfOneClientAreHandledAtTheSameTime) {
    auto server = startServer(kServerTeam, {"--sleep-ms", "600"});
    Lines lines = runClient(kClientTeam, {"parallel-sleep"});
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "sleep: true");
    EXPECT_EQ(lines[1], "sleep: true");
    ASSERT_TRUE(startsWith(lines[2], "parallel-sleep: "));
    // "parallel-sleep: " is 16 characters long, so "parallel-sleep: 612" yields 612.
    int elapsed = std::stoi(lines[2].substr(16));
    EXPECT_GE(elapsed, 600);
    // One after the other they would take 1200 ms.
    EXPECT_LT(elapsed, 1100);
    // The server's own count of requests in flight confirms the overlap without relying on the
    // clock.
    EXPECT_TRUE(server->waitForLine("handled sleep, in flight 2")) << testing::PrintToString(server->lines());
}

TEST_F(XpcTransportAttackTest, NothingQueuedBeforeAnExecOfASignedProgramIsEverHandled) {
    // Each try queues 3,000 "noop" requests and one "setPKGLocation=attack", then becomes the signed
    // client, which keeps the connection open and never speaks on it.
    for (int tries = 0; tries < 20; ++tries) {
        attack(kClientUnsigned, {"exec-race", "3000", kClientTeam, "--idle", "300"});
    }
    expectStillServingWithinBounds(20);
}

TEST_F(XpcTransportAttackTest, BytesFromAChildOfASignedClientEndItsConnection) {
    EXPECT_EQ(attack(kClientTeam, {"child-writes"}), (Lines{"own answered", "closed"}));
    EXPECT_TRUE(server_->waitForLine("handled setPKGLocation own"));
    expectStillServingWithinBounds();
}

// Checked whole once, as it connected, the client is checked again for each message by the image it runs:
// after an exec of another program, a request on the same connection is no longer the signed client's.
TEST_F(XpcTransportAttackTest, ARequestWrittenAfterTheClientExecutesAnotherProgramEndsItsConnection) {
    EXPECT_EQ(attack(kClientTeam, {"exec-writes"}), (Lines{"own answered", "closed"}));
    EXPECT_TRUE(server_->waitForLine("handled setPKGLocation own"));
    EXPECT_TRUE(server_->waitForLine("error: insecure"));
    expectStillServingWithinBounds();
}

TEST_F(XpcTransportAttackTest, UncheckedConnectionsAreCappedPerAccountAndTimeOut) {
    // Signed, so each passes the code check, but none answers its token.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(attack(kClientTeam, {"hold", "12"}), (Lines{"tokens 8, closed 4", "all closed"}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    // Unsigned: each is closed as it is checked, before anything it sent is read.
    EXPECT_EQ(attack(kClientUnsigned, {"hold", "600"}), (Lines{"tokens 0, closed 600", "all closed"}));
    expectStillServingWithinBounds();
}

TEST_F(XpcTransportAttackTest, OversizedFramesOfUncheckedClientsAreNeverBuffered) {
    EXPECT_EQ(attack(kClientUnsigned, {"oversized", "40"}), Lines{"sent"});
    expectStillServingWithinBounds();
}

TEST_F(XpcTransportAttackTest, AFloodOfTinyFramesWritesAFewLines) {
    EXPECT_EQ(attack(kClientUnsigned, {"flood", "300"}), Lines{"sent"});
    expectStillServingWithinBounds();
    EXPECT_LE(countOf(server_->lines(), "error: insecure"), 11u);
}
