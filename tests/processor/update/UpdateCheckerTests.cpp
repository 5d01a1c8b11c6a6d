/*
 * Checks UpdateChecker from its version comparison to full runs. It covers how handleResponse
 * turns an answer body into latestVersion and downloadUrl, and how refusals reach the refusal
 * note. It also checks which versions address a setting chooses, and runs against a loopback HTTP
 * server, both alone and inside a processor. The parsing tests call handleResponse directly on a
 * checker whose own request targets port 9 on 127.0.0.1. The server tests pump the message loop
 * until the checker's fields change. A download address the address check refuses becomes the
 * product page, and a refused answer leaves both fields empty.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/untrusted/CleanUtf8.h"
#include "processor/update/UpdateChecker.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RecordedLaunches.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <string>

using ostrel::UpdateChecker;
using zorvek::test::LoopbackHttpServer;

namespace
{
struct VersionRow
{
    // The version text an answer gives, compared against the running version 1.0.2.
    const char* reported;
    bool newer;
};

void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << '"' << row.reported << '"';
}

class VersionComparison : public testing::TestWithParam<VersionRow>
{};

TEST_P(VersionComparison, AgainstRunningVersion)
{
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
                                         VersionRow{"99999999999999999999", true}),
                         [](const auto& rowInfo) {
                             // gtest names allow only letters, digits and underscores, and rows
                             // such as "" and "1..3" need a name made from their text.
                             return zorvek::test::textName(rowInfo.param.reported);
                         });

struct ResponseRow
{
    const char* name;
    bool ok;
    std::string body;
    const char* expectedVersion;
    // The address expected after the answer; empty like the version when the answer sets nothing.
    const char* expectedUrl;
};

void PrintTo(const ResponseRow& row, std::ostream* os)
{
    *os << row.name;
}

class ResponseHandling : public testing::TestWithParam<ResponseRow>
{};

// A checker whose request goes nowhere: an unroutable local port, so tests never touch the network.
const char* const productPage = "https://www.ostrelworks.com/zorvek";

/** A document whose product entry would report a newer version, but which nests depth levels. */
std::string nestedDocument(int depth)
{
    // With depth 29 the deepest array sits 30 levels down, counting the root object, and the row
    // still reads; at 100000 the whole answer is refused, product entry included.
    return R"({"zorvek":{"version":"2","url":"https://x.test/"},"deep":)" + std::string(depth, '[')
           + std::string(depth, ']') + "}";
}

std::unique_ptr<UpdateChecker> makeOfflineChecker()
{
    return std::make_unique<UpdateChecker>("zorvek", "1.0.2", juce::URL("http://127.0.0.1:9/none"));
}

TEST_P(ResponseHandling, SetsStringsOnlyForNewerVersions)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto checker = makeOfflineChecker();
    const auto& row = GetParam();
    // The explicit byte count makes the whole body arrive as given.
    checker->handleResponse(row.ok, juce::String::fromUTF8(row.body.data(), int(row.body.size())));
    EXPECT_EQ(checker->latestVersion, juce::String(row.expectedVersion)) << row.name;
    EXPECT_EQ(checker->downloadUrl, juce::String(row.expectedUrl)) << row.name;
    // The running version stays as built, whatever the answer holds.
    EXPECT_EQ(checker->currentVersion, "1.0.2");
}

// A numeric version 2 is read as "2". An address over plain http, with a capitalised scheme,
// missing, or with a blank or $( ) is replaced by the product page. An answer padded past 64 KiB
// and a failed request set nothing, even when their body names a newer version.
INSTANTIATE_TEST_SUITE_P(
    UpdateChecker,
    ResponseHandling,
    testing::Values(
        ResponseRow{"newerHttps",
                    true,
                    R"({"zorvek":{"version":"1.1.0","url":"https://x.test/z.zip"}})",
                    "1.1.0",
                    "https://x.test/z.zip"},
        ResponseRow{"plainHttp",
                    true,
                    R"({"zorvek":{"version":"1.1","url":"http://x.test/z"}})",
                    "1.1",
                    "https://www.ostrelworks.com/zorvek"},
        ResponseRow{"capitalScheme",
                    true,
                    R"({"zorvek":{"version":"1.1","url":"HTTPS://x.test/z"}})",
                    "1.1",
                    "https://www.ostrelworks.com/zorvek"},
        ResponseRow{"missingUrl",
                    true,
                    R"({"zorvek":{"version":"2"}})",
                    "2",
                    "https://www.ostrelworks.com/zorvek"},
        ResponseRow{"numericVersion",
                    true,
                    R"({"zorvek":{"version":2,"url":"https://x.test/"}})",
                    "2",
                    "https://x.test/"},
        ResponseRow{"sameVersion",
                    true,
                    R"({"zorvek":{"version":"1.0.2","url":"https://x.test/"}})",
                    "",
                    ""},
        ResponseRow{
            "otherProduct", true, R"({"other":{"version":"9.0","url":"https://x.test/"}})", "", ""},
        ResponseRow{
            "emptyVersion", true, R"({"zorvek":{"version":"","url":"https://x.test/"}})", "", ""},
        ResponseRow{"notJson", true, "<html>404 Not Found</html>", "", ""},
        ResponseRow{"rootIsArray", true, R"([1,2,3])", "", ""},
        ResponseRow{
            "hostileDownloadAddress",
            true,
            R"json({"zorvek":{"version":"9.9","url":"https://x.test/$(touch${IFS}marker)"}})json",
            "9.9",
            productPage},
        ResponseRow{"downloadAddressWithABlank",
                    true,
                    R"({"zorvek":{"version":"9.9","url":"https://x.test/a b"}})",
                    "9.9",
                    productPage},
        ResponseRow{"shallowNesting", true, nestedDocument(29), "2", "https://x.test/"},
        ResponseRow{"deepNesting", true, nestedDocument(100000), "", ""},
        ResponseRow{
            "unterminatedDeepNesting", true, R"({"zorvek":)" + std::string(100000, '['), "", ""},
        ResponseRow{"answerOverTheLimit",
                    true,
                    R"({"zorvek":{"version":"2","url":"https://x.test/"}})"
                        + std::string(65536, ' '),
                    "",
                    ""},
        ResponseRow{"failedRequest",
                    false,
                    R"({"zorvek":{"version":"9.0","url":"https://x.test/"}})",
                    "",
                    ""}),
    zorvek::test::rowName);

class HostileAnswer : public testing::TestWithParam<zorvek::test::HostileJson>
{};

// Refused: nothing changes and the note hears why. Taken: the good answer's newer version.
TEST_P(HostileAnswer, IsRefusedWithANoteOrReadAsTheGoodAnswer)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& row = GetParam();
    auto checker = makeOfflineChecker();
    juce::StringArray notes;
    checker->setRefusalNote([&notes](const juce::String& why) { notes.add(why); });

    checker->handleResponse(true, juce::String::fromUTF8(row.text.data(), int(row.text.size())));

    // An empty refusal text marks a row that must read as the good answer, whose version is 9.9.
    const bool refused = *row.refusal != 0;
    EXPECT_EQ(checker->latestVersion, refused ? "" : "9.9");
    EXPECT_EQ(checker->downloadUrl, refused ? "" : "https://x.test/dl");
    // ASSERT, so notes[0] is never read from an empty list.
    ASSERT_EQ(notes.size(), refused ? 1 : 0);
    if (refused)
    {
        EXPECT_TRUE(notes[0].startsWith(row.refusal)) << notes[0];
    }
}

/** The rows an answer can be: the request hands on clean UTF-8 only. */
std::vector<zorvek::test::HostileJson> hostileAnswers()
{
    // Each row takes the good or the other answer and bends it; rows whose bytes are not clean
    // UTF-8 are dropped, as handleResponse is never given such text.
    auto rows = zorvek::test::hostileJsonAround(zorvek::test::goodUpdateAnswer,
                                                zorvek::test::otherUpdateAnswer);
    std::erase_if(rows, [](const auto& row) {
        return !zorvek::isCleanUtf8(row.text.data(), row.text.size());
    });
    return rows;
}

INSTANTIATE_TEST_SUITE_P(UpdateChecker,
                         HostileAnswer,
                         testing::ValuesIn(hostileAnswers()),
                         zorvek::test::rowName);

// The answer may come while the checker's owner is still being built: the refusal waits for the
// note. A cleared note hears nothing more.
TEST(UpdateChecker, ARefusalBeforeTheNoteIsHeardWhenTheNoteIsSet)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto checker = makeOfflineChecker();
    // Single quotes are not JSON, so this answer is refused while no note is set yet.
    checker->handleResponse(true, R"({"zorvek": {"version": '9.9'}})");
    juce::StringArray notes;
    // Setting the note hands it the waiting refusal at once, so one note is there before any
    // further answer.
    checker->setRefusalNote([&notes](const juce::String& why) { notes.add(why); });
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(zorvek::test::notJson)) << notes[0];

    checker->setRefusalNote({});
    checker->handleResponse(true, "[1,]");
    // The note was cleared before "[1,]" was refused, and setting a note again delivers nothing,
    // so that refusal is not kept; the count stays 1.
    checker->setRefusalNote({});
    EXPECT_EQ(notes.size(), 1);
    EXPECT_EQ(checker->latestVersion, "");
}

// The processor's own checker: a refused answer leaves its reason in the diagnostics log.
TEST(UpdateChecker, AProcessorLogsWhyItRefusedAnAnswer)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const zorvek::test::ScopedTemporaryHome home;
    // The single-quoted version is the syntax error that refuses this body, as the logged "not
    // JSON" shows.
    LoopbackHttpServer server({LoopbackHttpServer::Mode::answer,
                               "200 OK",
                               {},
                               R"({"zorvek": {"version": '"', "url": 99999999999999999999999})"});
    // A setting with only a port makes the processor ask this server for /plugin-versions.json.
    const zorvek::test::ScopedEnvironmentSetting setting(
        "ZORVEK_UPDATE_CHECK_URL", "http://127.0.0.1:" + juce::String(server.port()));
    zorvek::ZorvekProcessor processor;
    const auto logged = [&processor] {
        return processor.diagnostics.getLogFile().loadFileAsString().contains(
            "WARN  ignored update answer: not JSON (byte ");
    };
    zorvek::test::pumpMessagesUntil(logged);
    // Checked again because pumpMessagesUntil can also end on its time limit.
    EXPECT_TRUE(logged());
    // The refusal leaves the processor's checker without a version.
    EXPECT_EQ(processor.updateChecker.latestVersion, "");
}

TEST(UpdateChecker, ReadsTheAnswerOfALoopbackServerOnTheMessageThread)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoopbackHttpServer server({LoopbackHttpServer::Mode::answer,
                               "200 OK",
                               {},
                               R"({"zorvek":{"version":"1.2.0","url":"https://x.test/dl"}})"});
    UpdateChecker checker("zorvek", "1.0.2", juce::URL(server.address()));
    zorvek::test::pumpMessagesUntil([&] { return checker.latestVersion.isNotEmpty(); });
    EXPECT_EQ(checker.latestVersion, "1.2.0");
    EXPECT_EQ(checker.downloadUrl, "https://x.test/dl");
    // One request only, with the path added to the setting's bare host and port.
    EXPECT_EQ(server.requestLines(), juce::StringArray{"GET /plugin-versions.json HTTP/1.1"});
}

TEST(UpdateChecker, DestroyingWhileTheServerStallsReturnsPromptlyAndIgnoresTheAnswer)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoopbackHttpServer server({LoopbackHttpServer::Mode::neverAnswer, {}, {}, {}});
    auto checker = std::make_unique<UpdateChecker>("zorvek", "1.0.2", juce::URL(server.address()));
    zorvek::test::pumpMessagesUntil([&] { return !server.requestLines().isEmpty(); });

    const auto start = std::chrono::steady_clock::now();
    // The request hangs, yet destruction must return within 500 ms; the pumping afterwards gives
    // any late delivery the chance to reach the freed checker.
    checker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    zorvek::test::pumpMessages(50);
}

// The whole road of a forged answer: the address it offers is refused, the link opens the
// product page through xdg-open without a shell, and no command of the answer ever runs.
TEST(UpdateChecker, AForgedDownloadAddressNeverReachesAShell)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const zorvek::test::TemporaryFolder folder;
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    // A file "marker" made by a shell running the offered command would land in this folder,
    // checked at the end.
    ASSERT_TRUE(folder.get().setAsCurrentWorkingDirectory());
    zorvek::test::RecordedLaunches recorded;

    const juce::String hostile = "https://x.test/$(touch${IFS}marker)";
    LoopbackHttpServer server(
        {LoopbackHttpServer::Mode::answer,
         "200 OK",
         {},
         R"({"zorvek":{"version":"9.9","url":")" + hostile.toStdString() + R"("}})"});
    UpdateChecker checker("zorvek", "1.0.2", juce::URL(server.address()));
    zorvek::test::pumpMessagesUntil([&] { return checker.latestVersion.isNotEmpty(); });
    EXPECT_EQ(checker.latestVersion, "9.9");
    // The offered address holds $( ), so the product page takes its place.
    EXPECT_EQ(checker.downloadUrl, productPage);

    EXPECT_TRUE(ostrel::openInBrowser(checker.downloadUrl));
    EXPECT_FALSE(ostrel::openInBrowser(hostile));
    // Restored before the last checks so no failure leaves the working directory in a folder about
    // to be removed.
    previousFolder.setAsCurrentWorkingDirectory();

    // The one launch recorded is the product page; the offered address was never launched.
    EXPECT_EQ(recorded.launches, juce::StringArray{juce::String("xdg-open|") + productPage});
    EXPECT_FALSE(folder.get().getChildFile("marker").exists());
}

struct SettingRow
{
    const char* name;
    // The text versionsAddressFor is given, as the check setting holds it.
    const char* setting;
    /** The address asked for; empty when no request starts. */
    const char* address;
};

void PrintTo(const SettingRow& row, std::ostream* os)
{
    *os << row.name;
}

class CheckSetting : public testing::TestWithParam<SettingRow>
{};

TEST_P(CheckSetting, ChoosesTheAddress)
{
    const auto address = UpdateChecker::versionsAddressFor(GetParam().setting);
    // No address means no request starts, and it compares as empty text.
    EXPECT_EQ(address ? address->toString(true) : juce::String(), GetParam().address);
}

const char* const vendorAddress = "https://www.ostrelworks.com/plugin-versions.json";

// Only the exact lowercase "off" stops the check; "OFF" falls back to the default address. A
// loopback http address must name a port no larger than 65535. /plugin-versions.json is added when
// the path is empty or "/" and kept when given. A host behind '@', another address or remote https
// falls back to the default address.
INSTANTIATE_TEST_SUITE_P(
    UpdateChecker,
    CheckSetting,
    testing::Values(
        SettingRow{"off", "off", ""},
        SettingRow{"unset", "", vendorAddress},
        SettingRow{
            "loopback", "http://127.0.0.1:8080", "http://127.0.0.1:8080/plugin-versions.json"},
        SettingRow{"loopbackSlash",
                   "http://127.0.0.1:8080/",
                   "http://127.0.0.1:8080/plugin-versions.json"},
        SettingRow{"localhostPath", "http://localhost:9/v.json", "http://localhost:9/v.json"},
        SettingRow{"noPort", "http://127.0.0.1/", vendorAddress},
        SettingRow{"portTooLarge", "http://127.0.0.1:65536/", vendorAddress},
        SettingRow{"userInfoTrick", "http://127.0.0.1:80@evil.test/", vendorAddress},
        SettingRow{"otherHost", "http://10.0.0.1:80/", vendorAddress},
        SettingRow{"remoteHttps", "https://evil.test/v.json", vendorAddress},
        SettingRow{"capitalOff", "OFF", vendorAddress}),
    zorvek::test::rowName);

// The product build still starts its check: a processor asks once for the versions document,
// here of the loopback server the setting names.
TEST(UpdateChecker, AProcessorAsksOnceForTheVersionsDocument)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const zorvek::test::ScopedTemporaryHome home;
    LoopbackHttpServer server({LoopbackHttpServer::Mode::answer, "200 OK", {}, "{}"});
    const zorvek::test::ScopedEnvironmentSetting setting(
        "ZORVEK_UPDATE_CHECK_URL", "http://127.0.0.1:" + juce::String(server.port()));
    {
        // The inner scope destroys the processor, so the count below includes any request it made
        // while alive.
        zorvek::ZorvekProcessor processor;
        zorvek::test::pumpMessagesUntil([&] { return !server.requestLines().isEmpty(); });
        // 200 ms more pumping gives a second request time to arrive before the count.
        zorvek::test::pumpMessages(200);
    }
    EXPECT_EQ(server.requestLines(), juce::StringArray{"GET /plugin-versions.json HTTP/1.1"});
}
} // namespace
