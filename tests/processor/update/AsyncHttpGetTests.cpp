#include "processor/update/AsyncHttpGet.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace
{
using ostrel::AsyncHttpGet;
using ostrel::HttpGetLimits;
using zorvek::test::LoopbackHttpServer;
using Mode = LoopbackHttpServer::Mode;
using Clock = std::chrono::steady_clock;

// Short enough that the answers which never end fail within a test's patience.
constexpr HttpGetLimits testLimits{64 * 1024, 2000, 1500};

struct GetResult
{
    bool ok = false;
    juce::String body;
};

/** One GET, waited for on the message loop; nothing when no answer came within 10 s. */
std::optional<GetResult> getOnce(const juce::String& address, HttpGetLimits limits = testLimits)
{
    std::optional<GetResult> result;
    AsyncHttpGet get(
        juce::URL(address),
        [&](bool ok, juce::String body) {
            result = GetResult{ok, body};
        },
        limits);
    zorvek::test::pumpMessagesUntil([&] { return result.has_value(); }, 10000);
    return result;
}

/** A local port on which nothing listens. */
int closedPort()
{
    juce::StreamingSocket socket;
    socket.createListener(0, "127.0.0.1");
    const int port = socket.getBoundPort();
    socket.close();
    return port;
}

struct AnswerRow
{
    const char* name;
    LoopbackHttpServer::Answer answer;
    bool ok;
};

void PrintTo(const AnswerRow& row, std::ostream* os)
{
    *os << row.name;
}

class AnswersFromOutside : public testing::TestWithParam<AnswerRow>
{
protected:
    const juce::ScopedJuceInitialiser_GUI juce;
};

// Every answer fails or succeeds within the limits' time, and a failed one delivers no body.
TEST_P(AnswersFromOutside, AreReadWithinTheLimits)
{
    const auto& row = GetParam();
    LoopbackHttpServer server(row.answer);
    const auto start = Clock::now();
    const auto result = getOnce(server.address());
    ASSERT_TRUE(result.has_value());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(testLimits.transferTimeoutMs + 1500));
    EXPECT_EQ(result->ok, row.ok);
    EXPECT_EQ(result->body.toStdString(), row.ok ? row.answer.body : std::string());
    EXPECT_EQ(server.requestLines().size(), 1);
}

const std::string document = R"({"zorvek":{"version":"1.1.0","url":"https://x.test/dl"}})";

INSTANTIATE_TEST_SUITE_P(
    AsyncHttpGet,
    AnswersFromOutside,
    testing::Values(
        AnswerRow{"document", {Mode::answer, "200 OK", {}, document}, true},
        AnswerRow{"notFound", {Mode::answer, "404 Not Found", {}, document}, false},
        AnswerRow{"serverError", {Mode::answer, "500 Internal Server Error", {}, document}, false},
        AnswerRow{"bodyAtTheLimit", {Mode::answer, "200 OK", {}, std::string(65536, ' ')}, true},
        AnswerRow{"bodyOverTheLimit", {Mode::answer, "200 OK", {}, std::string(65537, ' ')}, false},
        AnswerRow{"bodyWithoutEnd", {Mode::endlessBody, "200 OK", {}, {}}, false},
        AnswerRow{"bodyTricklingForever", {Mode::tricklingBody, "200 OK", {}, {}}, false},
        AnswerRow{"noAnswer", {Mode::neverAnswer, {}, {}, {}}, false},
        AnswerRow{"bodyNotUtf8", {Mode::answer, "200 OK", {}, "{\"zorvek\":\"\xff\xfe\"}"}, false},
        AnswerRow{"bodyWithZeroByte", {Mode::answer, "200 OK", {}, std::string("{}\0", 3)}, false}),
    zorvek::test::rowName);

TEST(AsyncHttpGet, ARefusedConnectionFails)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto result = getOnce("http://127.0.0.1:" + juce::String(closedPort()) + "/v.json");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
}

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += entry.is_directory() ? 1 : 0;
    return count;
}

/** The kernel lists a joined thread for a moment longer, until it has finished its own exit: the
    count is read again for up to a second before it counts as a thread left running. */
std::size_t threadsOnceSettled(std::size_t expected)
{
    auto count = threadsOfThisProcess();
    for (int i = 0; i < 1000 && count != expected; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadsOfThisProcess();
    }
    return count;
}

// A worker still ending after destruction would free its TLS state while the process exits and
// the TLS library frees the same state.
TEST(AsyncHttpGet, ItsThreadHasEndedOnceItIsDestroyed)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto address = "http://127.0.0.1:" + juce::String(closedPort()) + "/v.json";
    const auto threadsBefore = threadsOfThisProcess();
    for (int i = 0; i < 20; ++i)
    {
        std::make_unique<AsyncHttpGet>(juce::URL(address), [](bool, juce::String) {}).reset();
        ASSERT_EQ(threadsOnceSettled(threadsBefore), threadsBefore) << "after GET " << i;
    }
}

// A redirect could lead anywhere, from https to plain http too: it is a failed GET, and its
// target is never asked.
TEST(AsyncHttpGet, ARedirectIsAFailureAndIsNotFollowed)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoopbackHttpServer elsewhere({Mode::answer, "200 OK", {}, document});
    LoopbackHttpServer redirecting(
        {Mode::answer, "302 Found", "Location: " + elsewhere.address() + "\r\n", {}});
    const auto result = getOnce(redirecting.address());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    EXPECT_TRUE(elsewhere.requestLines().isEmpty());
}

// The certificate checks stay on: a server with a certificate of its own making is refused.
TEST(AsyncHttpGet, AnUntrustedCertificateFails)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const zorvek::test::TemporaryFolder folder;
    const auto key = folder.get().getChildFile("key.pem").getFullPathName();
    const auto certificate = folder.get().getChildFile("certificate.pem").getFullPathName();
    juce::ChildProcess makeCertificate;
    ASSERT_TRUE(makeCertificate.start(juce::StringArray{"openssl",
                                                        "req",
                                                        "-x509",
                                                        "-newkey",
                                                        "rsa:2048",
                                                        "-nodes",
                                                        "-days",
                                                        "1",
                                                        "-subj",
                                                        "/CN=127.0.0.1",
                                                        "-keyout",
                                                        key,
                                                        "-out",
                                                        certificate},
                                      0));
    ASSERT_TRUE(makeCertificate.waitForProcessToFinish(20000));

    const int port = closedPort();
    juce::ChildProcess server;
    ASSERT_TRUE(server.start(juce::StringArray{"openssl",
                                               "s_server",
                                               "-quiet",
                                               "-www",
                                               "-accept",
                                               juce::String(port),
                                               "-key",
                                               key,
                                               "-cert",
                                               certificate},
                             0));
    juce::StreamingSocket probe;
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i)
        if (!(listening = probe.connect("127.0.0.1", port, 100)))
            juce::Thread::sleep(50);
    probe.close();
    ASSERT_TRUE(listening) << "openssl s_server did not start";

    const auto result = getOnce("https://127.0.0.1:" + juce::String(port) + "/");
    server.kill();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
}

// The host stalls while a plug-in is removed for as long as this takes.
TEST(AsyncHttpGet, DestroyingItWhileTheAnswerHangsReturnsPromptly)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    for (const auto mode : {Mode::neverAnswer, Mode::tricklingBody})
    {
        LoopbackHttpServer server({mode, "200 OK", {}, {}});
        bool called = false;
        auto get = std::make_unique<AsyncHttpGet>(juce::URL(server.address()),
                                                  [&](bool, juce::String) { called = true; });
        zorvek::test::pumpMessagesUntil([&] { return !server.requestLines().isEmpty(); });
        zorvek::test::pumpMessages(100);

        const auto start = Clock::now();
        get.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        zorvek::test::pumpMessages(50);
        EXPECT_FALSE(called);
    }
}
} // namespace
