/*
 * Tests the update checker's version comparison, its reading of a response body, and its real
 * network path. The two parameter tables call isNewerVersion and handleResponse directly. The
 * response checker points at a loopback port that nothing listens on, so no request leaves the
 * machine. The other tests start OneShotServer, a loopback thread that answers one request or
 * stalls. They then pump the message loop in short slices until the checker's strings are set or a
 * bounded number of rounds has passed. Every test that builds a checker or a request first creates
 * a JUCE GUI initialiser, so a message thread exists.
 */
#include "processor/update/UpdateChecker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

using ostrel::UpdateChecker;

namespace
{
// One version row: the version string a server reports, and whether it must count as newer than
// the running 1.0.2.
struct VersionRow
{
    const char* reported;
    bool newer;
};

class VersionComparison : public testing::TestWithParam<VersionRow>
{};

TEST_P(VersionComparison, AgainstRunningVersion)
{
    // The reported string is streamed on failure, so the failing row can be identified in the
    // output.
    EXPECT_EQ(UpdateChecker::isNewerVersion(GetParam().reported, "1.0.2"), GetParam().newer)
        << GetParam().reported;
}

INSTANTIATE_TEST_SUITE_P(UpdateChecker,
                         VersionComparison,
                         testing::Values(VersionRow{"1.0.3", true},
                                         VersionRow{"1.1", true},
                                         VersionRow{"2", true},
                                         VersionRow{"1.0.10", true},
                                         VersionRow{"1.0.3rc", true},
                                         VersionRow{"1.0.2", false},
                                         VersionRow{"1.0.2.0", false},
                                         VersionRow{"1.0", false},
                                         VersionRow{"1.0.1", false},
                                         VersionRow{"0.9.9", false},
                                         VersionRow{"1.0.2-beta", false},
                                         VersionRow{"v2.0", false},
                                         VersionRow{"", false},
                                         VersionRow{"1..3", true},
                                         VersionRow{"99999999999999999999", true}));

// One response row: a label for the test name, whether the request succeeded, the body received,
// and the latestVersion and downloadUrl expected afterwards. Both are empty when nothing newer was
// accepted.
struct ResponseRow
{
    const char* name;
    bool ok;
    const char* body;
    const char* expectedVersion;
    const char* expectedUrl;
};

class ResponseHandling : public testing::TestWithParam<ResponseRow>
{};

// A checker whose request goes nowhere: an unroutable local port, so tests never touch the network.
std::unique_ptr<UpdateChecker> makeOfflineChecker()
{
    return std::make_unique<UpdateChecker>("zorvek", "1.0.2", juce::URL("http://127.0.0.1:9/none"));
}

TEST_P(ResponseHandling, SetsStringsOnlyForNewerVersions)
{
    // Declared first so it is destroyed last, after the checker that depends on the JUCE runtime.
    const juce::ScopedJuceInitialiser_GUI juce;
    auto checker = makeOfflineChecker();
    const auto& row = GetParam();
    // The response is injected directly, bypassing the network. Whatever the body holds,
    // currentVersion must keep the constructor's value.
    checker->handleResponse(row.ok, row.body);
    EXPECT_EQ(checker->latestVersion, juce::String(row.expectedVersion)) << row.name;
    EXPECT_EQ(checker->downloadUrl, juce::String(row.expectedUrl)) << row.name;
    EXPECT_EQ(checker->currentVersion, "1.0.2");
}

INSTANTIATE_TEST_SUITE_P(
    UpdateChecker,
    ResponseHandling,
    testing::Values(
        ResponseRow{"newer https",
                    true,
                    R"({"zorvek":{"version":"1.1.0","url":"https://x.test/z.zip"}})",
                    "1.1.0",
                    "https://x.test/z.zip"},
        ResponseRow{"plain http",
                    true,
                    R"({"zorvek":{"version":"1.1","url":"http://x.test/z"}})",
                    "1.1",
                    "https://www.ostrelworks.com/zorvek"},
        ResponseRow{"capital scheme",
                    true,
                    R"({"zorvek":{"version":"1.1","url":"HTTPS://x.test/z"}})",
                    "1.1",
                    "https://www.ostrelworks.com/zorvek"},
        ResponseRow{"missing url",
                    true,
                    R"({"zorvek":{"version":"2"}})",
                    "2",
                    "https://www.ostrelworks.com/zorvek"},
        ResponseRow{"numeric version",
                    true,
                    R"({"zorvek":{"version":2,"url":"https://x.test/"}})",
                    "2",
                    "https://x.test/"},
        ResponseRow{"same version",
                    true,
                    R"({"zorvek":{"version":"1.0.2","url":"https://x.test/"}})",
                    "",
                    ""},
        ResponseRow{"other product",
                    true,
                    R"({"other":{"version":"9.0","url":"https://x.test/"}})",
                    "",
                    ""},
        ResponseRow{
            "empty version", true, R"({"zorvek":{"version":"","url":"https://x.test/"}})", "", ""},
        ResponseRow{"not json", true, "<html>404 Not Found</html>", "", ""},
        ResponseRow{"root is array", true, R"([1,2,3])", "", ""},
        ResponseRow{"failed request",
                    false,
                    R"({"zorvek":{"version":"9.0","url":"https://x.test/"}})",
                    "",
                    ""}),
    [](const auto& testInfo) {
        // Test names may not contain spaces, so "newer https" becomes the case name newer_https.
        auto name = juce::String(testInfo.param.name).replaceCharacter(' ', '_');
        return name.toStdString();
    });

// A loopback HTTP server answering one request with the given body (or never, when hang is set).
class OneShotServer : public juce::Thread
{
public:
    // Port 0 lets the system pick a free port, which port() reads back. The thread starts at once,
    // so it is already waiting when the checker's request arrives.
    OneShotServer(juce::String bodyToSend, bool hangForever)
        : juce::Thread("test server")
        , body(std::move(bodyToSend))
        , hang(hangForever)
    {
        socket.createListener(0, "127.0.0.1");
        startThread();
    }

    // Closing the listener unblocks a thread still waiting for a connection, and the exit signal
    // ends the hang loop. Together they let stopThread finish within its four-second wait.
    ~OneShotServer() override
    {
        signalThreadShouldExit();
        socket.close();
        stopThread(4000);
    }

    int port() const { return socket.getBoundPort(); }

    void run() override
    {
        // Only one connection is served. A null client means the listener closed before anyone
        // connected.
        std::unique_ptr<juce::StreamingSocket> client(socket.waitForNextConnection());
        if (client == nullptr)
            return;
        // The request is read once into a fixed buffer only to consume it. Its contents are never
        // inspected, and a longer request is cut short.
        char request[4096];
        client->read(request, sizeof(request), false);
        // In hang mode the connection stays open with no reply, and the exit flag is checked every
        // 20 ms. This stands in for a server that stalls.
        if (hang)
        {
            while (!threadShouldExit())
                wait(20);
            return;
        }
        // Content-Length counts UTF-8 bytes rather than characters, so non-ASCII bodies are framed
        // correctly. "Connection: close" tells the client nothing more follows.
        const auto response =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + juce::String(body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body;
        client->write(response.toRawUTF8(), static_cast<int>(response.getNumBytesAsUTF8()));
    }

private:
    juce::StreamingSocket socket;
    juce::String body;
    bool hang;
};

TEST(UpdateChecker, ReadsTheAnswerOfARealServerOnTheMessageThread)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OneShotServer server(R"({"zorvek":{"version":"1.2.0","url":"https://x.test/dl"}})", false);
    UpdateChecker checker(
        "zorvek",
        "1.0.2",
        juce::URL("http://127.0.0.1:" + juce::String(server.port()) + "/plugin-versions.json"));
    // Up to 200 rounds of 20 ms (about 4 s), stopping as soon as latestVersion is set. This shows
    // the answer is delivered by pumping the message thread.
    for (int i = 0; i < 200 && checker.latestVersion.isEmpty(); ++i)
        zorvek::test::pumpMessages(20);
    EXPECT_EQ(checker.latestVersion, "1.2.0");
    EXPECT_EQ(checker.downloadUrl, "https://x.test/dl");
}

TEST(UpdateChecker, DestroyingWhileTheServerStallsReturnsPromptlyAndIgnoresTheAnswer)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OneShotServer server({}, true);
    auto checker = std::make_unique<UpdateChecker>(
        "zorvek",
        "1.0.2",
        juce::URL("http://127.0.0.1:" + juce::String(server.port()) + "/v.json"));
    // Gives the request time to reach the stalling server before the checker is destroyed.
    zorvek::test::pumpMessages(100);

    const auto start = std::chrono::steady_clock::now();
    // Destruction must not wait for an answer that never comes; it has 4.5 s to return.
    checker.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
    // Pumping afterwards lets any late completion posted for the destroyed checker run inside this
    // test.
    zorvek::test::pumpMessages(50);
}

TEST(AsyncHttpGet, ReportsFailureForARefusedConnection)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // Atomics keep these reads well defined whichever thread the callback runs on.
    std::atomic<int> calls{0};
    std::atomic<bool> lastOk{true};
    {
        ostrel::AsyncHttpGet get(juce::URL("http://127.0.0.1:9/refused"),
                                 [&](bool ok, juce::String) {
                                     lastOk = ok;
                                     ++calls;
                                 });
        for (int i = 0; i < 200 && calls == 0; ++i)
            zorvek::test::pumpMessages(20);
    }
    // Checked after the request object is destroyed, so a second call made during teardown would
    // also be counted.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(lastOk.load());
}
} // namespace
