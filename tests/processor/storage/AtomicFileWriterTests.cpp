/*
 * Tests replaceFileAtomically, replaceFilesAtomically and createFileOnce on real folders from
 * TemporaryFolder. Contents must be replaced whole, a failed or size-limited write must leave the
 * old file in place, and no *.tmp file may remain in the target's folder afterwards. Failures are
 * forced by putting a folder where the file should go, by putting a plain file where a parent
 * folder should be, or by a file size limit from ScopedFileSizeLimit. The concurrency tests fork
 * child processes and start threads that all write or create one path at once. They then add up
 * the outcomes from exit codes and shared counters after every writer has been joined or reaped.
 */
#include "processor/calibration/CalibrationFile.h"
#include "processor/storage/AtomicFileWriter.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using zorvek::replaceFileAtomically;
using zorvek::test::ScopedFileSizeLimit;
using zorvek::test::TemporaryFolder;

// Lists only direct children that match *.tmp, without looking into subfolders, so each check must
// name the exact folder the writer used; the nested-path tests pass getParentDirectory for that
// reason.
juce::Array<juce::File> temporaryFilesIn(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, false, "*.tmp");
}

TEST(AtomicFileWriter, ReplacesALongerFileCompletely)
{
    TemporaryFolder folder;
    // The a/b folders do not exist yet in the new temporary folder, so the first call must create
    // them before writing.
    const auto file = folder.get().getChildFile("a/b/target.json");
    ASSERT_TRUE(replaceFileAtomically(file, juce::String("a much longer previous content")));
    // The second content is shorter, which catches a writer that overwrites in place without
    // truncating: the tail of the longer first text would remain.
    ASSERT_TRUE(replaceFileAtomically(file, juce::String("short")));
    EXPECT_EQ(file.loadFileAsString(), "short");
    EXPECT_TRUE(temporaryFilesIn(file.getParentDirectory()).isEmpty());
}

TEST(AtomicFileWriter, LeftOverTemporaryFilesDoNotLeakIntoTheTarget)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("calibration.json");
    // What an interrupted save of an older build would have left behind.
    ASSERT_TRUE(
        file.getSiblingFile("calibration.json.tmp").replaceWithText("{\"source\": 1, garbage"));

    // The stale temporary holds broken JSON; the target must get only the new text, whatever the
    // writer does with that name.
    ASSERT_TRUE(replaceFileAtomically(file, juce::String("{}")));
    EXPECT_EQ(file.loadFileAsString(), "{}");
}

TEST(AtomicFileWriter, FailureKeepsTheOldFileAndLeavesNoTemporary)
{
    TemporaryFolder folder;

    // The target is a folder: the rename fails.
    const auto folderTarget = folder.get().getChildFile("calibration.json");
    // A folder at the target path cannot be replaced by a file, so the call must fail and the
    // folder must keep its contents.
    ASSERT_TRUE(folderTarget.createDirectory().wasOk());
    ASSERT_TRUE(folderTarget.getChildFile("keep").replaceWithText("kept"));
    EXPECT_FALSE(replaceFileAtomically(folderTarget, juce::String("{}")));
    EXPECT_EQ(folderTarget.getChildFile("keep").loadFileAsString(), "kept");

    // The parent is a file: the folder cannot be created.
    const auto blocker = folder.get().getChildFile("blocker");
    // A plain file named blocker means no folder can be created beneath it.
    ASSERT_TRUE(blocker.replaceWithText("x"));
    EXPECT_FALSE(
        replaceFileAtomically(blocker.getChildFile("calibration.json"), juce::String("{}")));

    // Checked once after both failures, so a temporary left behind by either call fails the test.
    EXPECT_TRUE(temporaryFilesIn(folder.get()).isEmpty());
}

TEST(AtomicFileWriter, ASetIsReplacedWholeOrNotAtAll)
{
    TemporaryFolder folder;
    const auto first = folder.get().getChildFile("first.txt");
    const auto second = folder.get().getChildFile("second.txt");
    ASSERT_TRUE(replaceFileAtomically(first, juce::String("old")));
    const auto blocker = folder.get().getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));

    const char content[] = "new";
    // Each FileReplacement holds a file, a pointer to bytes and a length; 3 is the length of "new"
    // without its terminator. The second entry cannot be written, so the first must keep "old",
    // even though it could have been written on its own.
    const zorvek::FileReplacement failing[] = {{first, content, 3},
                                               {blocker.getChildFile("third.txt"), content, 3}};
    EXPECT_FALSE(zorvek::replaceFilesAtomically(failing));
    EXPECT_EQ(first.loadFileAsString(), "old");

    // When every target can be written, both files take the new content together.
    const zorvek::FileReplacement both[] = {{first, content, 3}, {second, content, 3}};
    EXPECT_TRUE(zorvek::replaceFilesAtomically(both));
    EXPECT_EQ(first.loadFileAsString(), "new");
    EXPECT_EQ(second.loadFileAsString(), "new");
    EXPECT_TRUE(temporaryFilesIn(folder.get()).isEmpty());
}

// One file size limit for the parameterised full-disk test, together with the name used to label
// its row.
struct SizeLimitRow
{
    const char* name;
    rlim_t limitBytes;
};

// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const SizeLimitRow& row, std::ostream* os)
{
    *os << row.name;
}

class AtomicFileWriterFullDisk : public ::testing::TestWithParam<SizeLimitRow>
{};

TEST_P(AtomicFileWriterFullDisk, FailedWriteKeepsTheOldFile)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("calibration.json");
    ASSERT_TRUE(replaceFileAtomically(file, juce::String("old")));

    bool replaced = true;
    {
        // The limit holds only inside this block, so the setup write and the reads afterwards run
        // without it. A limit of 0 makes any write fail; a limit of 8 lets writing begin but cuts
        // the JSON text short.
        const ScopedFileSizeLimit limit(GetParam().limitBytes);
        // If the limit were not applied, the write would succeed; asserting here reports that
        // cause directly instead of through a confusing expectation failure.
        ASSERT_TRUE(limit.applied);
        replaced = replaceFileAtomically(file, juce::String("{\"source\": 1, \"level\": 30.0}"));
    }
    // The failed save must report false, keep the old text, and remove any partial temporary it
    // made.
    EXPECT_FALSE(replaced);
    EXPECT_EQ(file.loadFileAsString(), "old");
    EXPECT_TRUE(temporaryFilesIn(folder.get()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Limits,
                         AtomicFileWriterFullDisk,
                         ::testing::Values(SizeLimitRow{"NothingFits", 0},
                                           SizeLimitRow{"CutShort", 8}),
                         zorvek::test::rowName);

// Writers in several threads and two further processes save while a reader keeps reading: the
// reader only ever sees complete files, and the last file is one of the written ones.
TEST(AtomicFileWriter, ConcurrentSavesAlwaysLeaveAValidFile)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("Zorvek").getChildFile("calibration.json");
    // Two processes and four threads each save 200 times, so 1200 saves hit one path.
    constexpr int savesPerWriter = 200;

    // Each save writes source, level and device in that order. For example, thread1 at i = 40
    // writes source 40 % 2 = 0, level -20 + 40 = 20, and "thread1-40" followed by 40 % 37 = 3 x's.
    auto save = [&file](const juce::String& writer, int i) {
        // Names of different lengths, so a torn or appended write would show.
        const auto device =
            writer + "-" + juce::String(i) + juce::String::repeatedString("x", i % 37);
        return zorvek::writeCalibrationFile(file, {i % 2, -20.0 + (i % 60), device});
    };
    // A read is valid only if it parsed, meaning the optional is not empty, and its device name
    // starts with a writer's prefix.
    auto isValid = [](const std::optional<zorvek::CalibrationSettings>& settings) {
        return settings
               && (settings->deviceName.startsWith("thread")
                   || settings->deviceName.startsWith("process"));
    };

    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p)
    {
        const pid_t pid = ::fork();
        // fork returns a negative value on failure, 0 in the child and the child's id in the
        // parent.
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            bool ok = true;
            // save is called before && ok, so one failed save does not skip the ones after it. The
            // child leaves through _exit, which runs no atexit handlers or static destructors
            // copied from the parent.
            for (int i = 0; i < savesPerWriter; ++i)
                ok = save("process" + juce::String(p), i) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }

    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    juce::String firstBadRead; // written by the reader thread only, read after it joined
    // Polls until writing is cleared. badReads++ == 0 is true only for the first bad read, so only
    // that one stores the file's text, which comes from a fresh load and may differ from what
    // failed.
    std::thread reader([&] {
        while (writing.load())
            if (file.existsAsFile() && !isValid(zorvek::readCalibrationFile(file))
                && badReads++ == 0)
                firstBadRead = file.loadFileAsString();
    });

    std::atomic<int> failedSaves{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < savesPerWriter; ++i)
                if (!save("thread" + juce::String(t), i))
                    ++failedSaves;
        });
    for (auto& writer : writers)
        writer.join();
    // Each child must have exited normally with status 0, which means every one of its saves
    // succeeded.
    for (const auto pid : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The reader is stopped only after all threads and processes are done, so it watched the whole
    // run.
    writing = false;
    reader.join();

    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(badReads.load(), 0) << "first: " << firstBadRead;
    // The final file must be one complete save from some writer; which writer wins is not fixed.
    EXPECT_TRUE(isValid(zorvek::readCalibrationFile(file)));
    EXPECT_TRUE(temporaryFilesIn(file.getParentDirectory()).isEmpty());
}
} // namespace

namespace
{
using zorvek::createFileOnce;
using zorvek::FileCreation;

// Processes and threads that all find no file and create it at the same moment: exactly one of them
// creates it, whole, and every other one learns that it exists.
TEST(CreateFileOnce, ExactlyOneOfManyProcessesAndThreadsCreatesTheFile)
{
    TemporaryFolder folder;
    constexpr int rounds = 8;
    constexpr int processes = 3;
    constexpr int threads = 4;
    const juce::String content = "{\"autoCalibrateAsked\": true}";
    for (int round = 0; round < rounds; ++round)
    {
        // A new round folder for each round means every round starts with neither the file nor its
        // folder, so createFileOnce must create the folder too.
        const auto file = folder.get().getChildFile("round" + juce::String(round) + "/first.json");
        // The pipe is a start gate: each child blocks in read until the parent writes one byte per
        // child, so children and threads begin together.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p)
        {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
            {
                // The child closes its copy of the write end. Exit codes 0, 1 and 2 report
                // created, existed and failed, and 3 reports that no start byte came.
                char go = 0;
                ::close(start[1]);
                const bool started = ::read(start[0], &go, 1) == 1;
                const auto creation = createFileOnce(file, content);
                ::_exit(!started                            ? 3
                        : creation == FileCreation::created ? 0
                        : creation == FileCreation::existed ? 1
                                                            : 2);
            }
            children.push_back(pid);
        }

        std::atomic<bool> go{false};
        // Each thread writes only its own slot, and the slots are read after join, so no lock is
        // needed.
        std::vector<FileCreation> threadResults(threads, FileCreation::failed);
        std::vector<std::thread> creators;
        for (int t = 0; t < threads; ++t)
            creators.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                threadResults[static_cast<std::size_t>(t)] = createFileOnce(file, content);
            });
        // Writes one 'g' for each of the three children, then releases the threads.
        ASSERT_EQ(::write(start[1], std::string(processes, 'g').data(), processes), processes);
        go = true;
        ::close(start[0]);
        ::close(start[1]);

        // With 3 processes and 4 threads, exactly 1 created and 3 + 4 - 1 = 6 existed are expected
        // each round.
        int created = 0;
        int existed = 0;
        for (auto& creator : creators)
            creator.join();
        for (const auto result : threadResults)
        {
            created += result == FileCreation::created ? 1 : 0;
            existed += result == FileCreation::existed ? 1 : 0;
        }
        for (const auto pid : children)
        {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            created += WEXITSTATUS(status) == 0 ? 1 : 0;
            existed += WEXITSTATUS(status) == 1 ? 1 : 0;
        }
        EXPECT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(existed, processes + threads - 1) << "round " << round;
        // The file must hold the whole content, not a part of it written by a racer.
        EXPECT_EQ(file.loadFileAsString(), content);
        EXPECT_TRUE(temporaryFilesIn(file.getParentDirectory()).isEmpty());
    }
}

TEST(CreateFileOnce, LeavesWhatIsThereAndFailsWithoutAFolder)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("first.json");
    ASSERT_TRUE(file.replaceWithText("theirs"));
    EXPECT_EQ(createFileOnce(file, "mine"), FileCreation::existed);
    EXPECT_EQ(file.loadFileAsString(), "theirs");

    const auto folderInItsPlace = folder.get().getChildFile("folder.json");
    ASSERT_TRUE(folderInItsPlace.createDirectory().wasOk());
    // A folder at the path is reported as existed, not as failed, and nothing is written over it.
    EXPECT_EQ(createFileOnce(folderInItsPlace, "mine"), FileCreation::existed);

    const auto blocker = folder.get().getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // When the parent cannot be a folder, the result is failed, which is kept distinct from
    // existed.
    EXPECT_EQ(createFileOnce(blocker.getChildFile("first.json"), "mine"), FileCreation::failed);
    EXPECT_TRUE(temporaryFilesIn(folder.get()).isEmpty());
}
} // namespace
