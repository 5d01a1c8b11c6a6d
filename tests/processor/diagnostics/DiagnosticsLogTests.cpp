#include "processor/diagnostics/DiagnosticsLog.h"
#include "tests/support/HangLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using zorvek::DiagnosticsLog;
using zorvek::test::TemporaryFolder;

constexpr int numWriters = 2;
constexpr int linesPerProcess = 1000;
// Long lines, so a write split by a second writer would show inside a line.
const std::string padding(300, 'x');

/** Forks numWriters processes, each with a DiagnosticsLog of its own ("p0", "p1", ...) writing
    numLines lines; they start together once the parent closes the pipe they wait on. */
void writeFromProcessesAtOnce(const juce::File& file, int numLines)
{
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < numWriters; ++p)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            ::close(gate[1]);
            char byte;
            [[maybe_unused]] const auto ignored = ::read(gate[0], &byte, 1);
            const DiagnosticsLog log(file, "p" + juce::String(p));
            for (int i = 0; i < numLines; ++i)
                log.writeLine("line " + juce::String(i) + " " + padding);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const auto pid : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

struct SharedLogRow
{
    const char* name;
    /** Bytes already in the log when the writers start (a run of 'x' without a line end). */
    std::int64_t existingBytes;
    /** False when the log reaches its limit part way, so the earlier lines go with the rotation. */
    bool keepsEveryLine;
};

void PrintTo(const SharedLogRow& row, std::ostream* os)
{
    *os << row.name;
}

class SharedLog : public testing::TestWithParam<SharedLogRow>
{};

// Each process writes its lines through a DiagnosticsLog of its own; they start together once the
// parent closes the pipe they wait on.
TEST_P(SharedLog, ProcessesWritingAtOnceLeaveEveryLineIntact)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("Zorvek-diagnostics.log");
    if (GetParam().existingBytes > 0)
    {
        ASSERT_TRUE(file.replaceWithText(
            juce::String::repeatedString("x", static_cast<int>(GetParam().existingBytes))));
    }

    writeFromProcessesAtOnce(file, linesPerProcess);

    const auto text = file.loadFileAsString().toStdString();
    ASSERT_TRUE(text.ends_with("\r\n"));
    const std::regex intact(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[p(\d)\] line (\d+) x{300})");
    std::map<int, std::set<int>> linesOf;
    int brokenLines = 0;
    int duplicates = 0;
    for (std::size_t start = 0, end; start < text.size(); start = end + 2)
    {
        end = text.find("\r\n", start);
        std::smatch match;
        const std::string line = text.substr(start, end - start);
        if (!std::regex_match(line, match, intact))
            ++brokenLines;
        else if (!linesOf[std::stoi(match[1])].insert(std::stoi(match[2])).second)
            ++duplicates;
    }
    EXPECT_EQ(brokenLines, 0);
    EXPECT_EQ(duplicates, 0);

    // A rotation deletes what came before it, so each process keeps an unbroken run of its last
    // lines; the writes fill a fresh log far less than the limit, so one rotation at most happens.
    for (int p = 0; p < numWriters; ++p)
    {
        const auto& lines = linesOf[p];
        ASSERT_FALSE(lines.empty()) << "process " << p;
        EXPECT_EQ(*lines.rbegin(), linesPerProcess - 1) << "process " << p;
        EXPECT_EQ(static_cast<int>(lines.size()), *lines.rbegin() - *lines.begin() + 1)
            << "process " << p << " lost a line after the rotation";
        EXPECT_TRUE(!GetParam().keepsEveryLine || lines.size() == linesPerProcess)
            << "process " << p << " kept " << lines.size() << " lines";
    }
}

INSTANTIATE_TEST_SUITE_P(
    DiagnosticsLog,
    SharedLog,
    testing::Values(SharedLogRow{"noLogYet", 0, true},
                    SharedLogRow{"overTheLimit", DiagnosticsLog::maxBytes + 1, true},
                    SharedLogRow{"reachingTheLimit", DiagnosticsLog::maxBytes - 64 * 1024, false}),
    zorvek::test::rowName);

// Two writers find the log too large at the same moment, round after round: one of them starts
// it afresh, and no line goes into the file the other one deletes. The lock belongs to each open
// file, so threads race here as processes do, at a fraction of the cost per round.
TEST(DiagnosticsLog, WritersFindingTheLogTooLargeTogetherRotateItOnce)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("Zorvek-diagnostics.log");
    const auto path = file.getFullPathName().toStdString();
    constexpr int rounds = 1000;
    // The writers spin at the start of a round, so both go at the same instant; a sleeping
    // barrier would wake one long after the other.
    std::atomic<int> started{0};
    std::barrier roundEnd(numWriters);
    int lostRounds = 0;

    auto writer = [&](int w) {
        const DiagnosticsLog log(file, "w" + juce::String(w));
        for (int round = 0; round < rounds; ++round)
        {
            if (w == 0)
            {
                // A log just over the limit, made in an instant (its bytes are zeros).
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::close(fd);
                [[maybe_unused]] const int ignored =
                    ::truncate(path.c_str(), DiagnosticsLog::maxBytes + 1);
            }
            ++started;
            while (started.load() < numWriters * (round + 1))
                std::this_thread::yield();
            log.writeLine("round " + juce::String(round));
            roundEnd.arrive_and_wait();
            if (w == 0
                && (file.getSize() > 1000
                    || juce::StringArray::fromLines(file.loadFileAsString().trimEnd()).size()
                           != numWriters))
                ++lostRounds;
        }
    };
    std::thread second(writer, 1);
    writer(0);
    second.join();
    EXPECT_EQ(lostRounds, 0);
}

// Opening a FIFO for writing waits for a reader, for good when none comes; with a reader the line
// would go into the pipe. Either way the log leaves it alone and returns at once.
TEST(DiagnosticsLog, AFifoInTheLogsPlaceIsLeftAloneWithoutWaiting)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("Zorvek-diagnostics.log");
    const auto path = file.getFullPathName().toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    const zorvek::test::HangWatch watch;
    DiagnosticsLog(file, "a").writeLine("no reader");
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    DiagnosticsLog(file, "b").writeLine("a reader");
    EXPECT_TRUE(watch.within(zorvek::test::hangLimit(std::chrono::seconds(1))));

    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "something was written into the pipe";
    ::close(reader);
    struct stat info
    {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A disk that fills while a line is written, played by a file size limit: the part of the line
// that fitted is taken out again, so the next line starts a line of its own.
TEST(DiagnosticsLog, ALineCutShortIsTakenOutAgain)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("Zorvek-diagnostics.log");
    DiagnosticsLog(file, "a").writeLine("first");
    const auto before = file.loadFileAsString();
    ASSERT_TRUE(before.endsWith("first\r\n"));

    {
        const zorvek::test::ScopedFileSizeLimit limit(static_cast<rlim_t>(file.getSize() + 10));
        ASSERT_TRUE(limit.applied);
        DiagnosticsLog(file, "a").writeLine("second, longer than the room that is left");
    }
    EXPECT_EQ(file.loadFileAsString(), before);

    DiagnosticsLog(file, "a").writeLine("third");
    const auto lines = juce::StringArray::fromLines(file.loadFileAsString());
    ASSERT_EQ(lines.size(), 3) << "two lines and the empty rest after the last line end";
    EXPECT_TRUE(lines[0].endsWith("[a] first"));
    EXPECT_TRUE(lines[1].endsWith("[a] third"));
}
} // namespace
