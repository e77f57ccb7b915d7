// The transport's test client:
//   transport-client SERVICE STEP...
// sends one request per step through a TransportClient and prints "STEP: OUTCOME" for each, the outcome
// being the reply ("ok" for a route without reply) or the error's type name and description:
//   setChecksum=TEXT  setPKGLocation=TEXT  installPKG  uninstall  sleep  plainFailure  notRegistered
//   wait           prints "waiting" and goes on at SIGUSR1
//   parallel-sleep two "sleep" requests at once from two threads; then "parallel-sleep: MS ms"
//   STEP*N         N of STEP at once from N threads; each prints "STEP: OUTCOME at T", T the wall-clock
//                  time in milliseconds since 1970 when its outcome came
//
//   transport-client --attack ATTACK SERVICE ...  (see TransportTestAttacks.hpp)
//   transport-client --idle MS     does nothing for MS milliseconds
//
//   transport-client --raw SERVICE [--no-bookmark | --no-reply]
// builds one "installPKG" request by hand, without checking the server, sends it on a plain connection
// and prints "reply" or, when none came within a second, "no reply"; with --no-reply it sends it as a
// message that awaits no reply and prints "sent".
//
//   transport-client --frames FILE STEP...
// writes the frames of the requests for the steps (setChecksum=TEXT, setPKGLocation=TEXT, installPKG) into
// FILE, as a client would send them, for a test to send from another program.
#include <signal.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common/XPCHelper.hpp"
#include "Common/xpc/RequestMessage.hpp"
#include "Common/xpc/TransportClient.hpp"
#include "Platform/Bookmark.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/Console.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "tests/integration/xpc/TransportTestAttacks.hpp"
#include "tests/integration/xpc/TransportTestRoutes.hpp"

using transport::TransportClient;
namespace routes = tarn::test::transport_routes;

namespace {

// The test finds these bytes in the signed program and changes one of them.
const char kTamperTarget[] = "tamper-target: a text inside the signed code";

template <class Message>
std::string sent(TransportClient& client, const transport::Route<Message>& route, const std::string& text) {
    if constexpr (std::is_void_v<Message>) {
        client.send(route);
    } else {
        client.send(route, text);
    }
    return "ok";
}

std::string truth(bool value) {
    return value ? "true" : "false";
}

using Step = std::function<std::string(TransportClient&, const std::string& text)>;

const std::map<std::string, Step>& steps() {
    static const std::map<std::string, Step> table = {
        {"setChecksum",
         [](auto& client, auto& text) { return sent(client, XPCRoutes::setChecksum(), text); }},
        {"setPKGLocation",
         [](auto& client, auto& text) { return sent(client, XPCRoutes::setPKGLocation(), text); }},
        {"installPKG", [](auto& client, auto&) { return truth(client.send(XPCRoutes::installPKG())); }},
        {"uninstall", [](auto& client, auto& text) { return sent(client, XPCRoutes::uninstall(), text); }},
        {"sleep", [](auto& client, auto&) { return truth(client.send(routes::sleep())); }},
        {"plainFailure", [](auto& client, auto& text) { return sent(client, routes::plainFailure(), text); }},
        {"notRegistered",
         [](auto& client, auto& text) { return sent(client, routes::notRegistered(), text); }},
    };
    return table;
}

// The outcome of one step: what the call gave, or the type and description of what it threw.
std::string runStep(TransportClient& client, const std::string& step) {
    auto equals = step.find('=');
    auto found = steps().find(step.substr(0, equals));
    if (found == steps().end()) {
        return "unknown step";
    }
    try {
        return found->second(client, equals == std::string::npos ? "" : step.substr(equals + 1));
    } catch (const platform::Error& error) {
        return error.typeName() + " " + error.description();
    }
}

void waitForSignal() {
    platform::console::printLine("waiting");
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    int received = 0;
    sigwait(&signals, &received);
}

// Runs the step from several threads at once and waits for all of them.
void runAtOnce(TransportClient& client, const std::string& step, int count,
               const std::function<std::string(const std::string& outcome)>& line) {
    std::vector<std::thread> callers;
    for (int i = 0; i < count; ++i) {
        callers.emplace_back(
            [&] { platform::console::printLine(step + ": " + line(runStep(client, step))); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
}

void parallelSleep(TransportClient& client) {
    auto start = std::chrono::steady_clock::now();
    runAtOnce(client, "sleep", 2, [](const std::string& outcome) { return outcome; });
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    platform::console::printLine("parallel-sleep: " + std::to_string(elapsed.count()) + " ms");
}

int runRaw(const std::string& service, const std::string& option) {
    using platform::xpc::Object;
    transport::Bytes bookmark{platform::bookmark::bookmarkData(platform::bundle::mainBundleLocation())};
    Object request = transport::RequestMessage::build(XPCRoutes::installPKG(), bookmark);
    if (option == "--no-bookmark") {
        request.asDictionary()->erase(transport::MessageKeys::clientBookmark);
    }
    auto connection = platform::xpc::Connection::createForService(service);
    connection->setEventHandler([](const Object&) {});
    connection->resume();
    if (option == "--no-reply") {
        connection->sendMessage(request);
        platform::console::printLine("sent");
        // The server looks at the sender's code when the message comes in: a sender that has ended by
        // then is one it cannot check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection->cancel();
        return 0;
    }
    auto reply = std::make_shared<std::promise<Object>>();
    auto arrived = reply->get_future();
    connection->sendMessageWithReply(request, nullptr,
                                     [reply](const Object& answer) { reply->set_value(answer); });
    if (arrived.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        platform::console::printLine("no reply");
    } else {
        Object answer = arrived.get();
        platform::console::printLine(answer.isError() ? "error object " + answer.description() : "reply");
    }
    connection->cancel();
    return 0;
}

platform::xpc::Object requestFor(const std::string& step, const transport::Bytes& bookmark) {
    using transport::RequestMessage;
    auto equals = step.find('=');
    std::string name = step.substr(0, equals);
    std::string text = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (name == "setChecksum") {
        return RequestMessage::build(XPCRoutes::setChecksum(), text, bookmark);
    }
    if (name == "setPKGLocation") {
        return RequestMessage::build(XPCRoutes::setPKGLocation(), text, bookmark);
    }
    if (name == "installPKG") {
        return RequestMessage::build(XPCRoutes::installPKG(), bookmark);
    }
    throw std::invalid_argument("no frame for the step " + step);
}

int writeFrames(const std::string& file, const std::vector<std::string>& steps) {
    transport::Bytes bookmark{platform::bookmark::bookmarkData(platform::bundle::mainBundleLocation())};
    std::string frames;
    std::uint64_t slot = 0;
    for (const auto& step : steps) {
        frames +=
            platform::xpc::encodeFrame(platform::xpc::FrameKind::request, ++slot, requestFor(step, bookmark));
    }
    std::ofstream(file, std::ios::binary) << frames;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only sigwait receives it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 2 && arguments[0] == "--frames") {
        return writeFrames(arguments[1], std::vector<std::string>(arguments.begin() + 2, arguments.end()));
    }
    if (arguments.size() >= 3 && arguments[0] == "--attack") {
        return tarn::test::runAttack({arguments.begin() + 1, arguments.end()});
    }
    if (arguments.size() == 2 && arguments[0] == "--idle") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arguments[1])));
        return 0;
    }
    if (arguments.size() >= 2 && arguments[0] == "--raw") {
        return runRaw(arguments[1], arguments.size() > 2 ? arguments[2] : "");
    }
    if (arguments.empty()) {
        platform::console::printErrorLine(std::string("usage: transport-client SERVICE STEP... (") +
                                          kTamperTarget + ")");
        return 2;
    }
    TransportClient client(arguments[0]);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& step = arguments[i];
        if (step == "wait") {
            waitForSignal();
        } else if (step == "parallel-sleep") {
            parallelSleep(client);
        } else if (auto star = step.rfind('*'); star != std::string::npos) {
            runAtOnce(
                client, step.substr(0, star), std::stoi(step.substr(star + 1)),
                [](const std::string& outcome) {
                    auto now = std::chrono::system_clock::now().time_since_epoch();
                    return outcome + " at " +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
                });
        } else {
            platform::console::printLine(step + ": " + runStep(client, step));
        }
    }
    return 0;
}
