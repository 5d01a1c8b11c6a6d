/*
 * Checks which download addresses the address check accepts and that openInBrowser starts xdg-open
 * only for those. The table sets well-formed https addresses against ones carrying shell
 * characters, blanks, control or non-ASCII bytes, broken percent escapes, other or capitalised
 * schemes and malformed hosts or ports. A long path is refused on its own. openInBrowser is
 * checked twice: through RecordedLaunches, which keeps each launch as "program|argument", and by
 * really starting a script named xdg-open put first on PATH.
 */
#include "processor/update/BrowserLauncher.h"
#include "processor/update/DownloadAddress.h"
#include "tests/support/RecordedLaunches.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct AddressRow
{
    const char* name;
    const char* address;
    // Whether the address check accepts the address.
    bool safe;
};

void PrintTo(const AddressRow& row, std::ostream* os)
{
    *os << row.name;
}

class DownloadAddresses : public testing::TestWithParam<AddressRow>
{};

TEST_P(DownloadAddresses, OnlyWellFormedHttpsAddressesOfUrlCharactersAreSafe)
{
    EXPECT_EQ(ostrel::isSafeDownloadAddress(GetParam().address), GetParam().safe)
        << GetParam().address;
}

// Parentheses, an asterisk, a semicolon and an ampersand pass in a query, while a dollar sign,
// backtick, quote or backslash anywhere refuses. A port of six digits, an empty port, two dots in
// a row and a user name before the host are refused too.
INSTANTIATE_TEST_SUITE_P(
    UpdateCheck,
    DownloadAddresses,
    testing::Values(AddressRow{"plain", "https://x.test/z.zip", true},
                    AddressRow{"hostOnly", "https://www.ostrelworks.com", true},
                    AddressRow{"portQueryFragment", "https://x.test:8443/a/b?c=1&d=(2)*;e#f", true},
                    AddressRow{"escapes", "https://x.test/a%20b%2Fc", true},
                    AddressRow{"commandSubstitution", "https://x.test/$(touch${IFS}marker)", false},
                    AddressRow{"backticks", "https://x.test/`touch marker`", false},
                    AddressRow{"doubleQuote", "https://x.test/\"; touch marker; \"", false},
                    AddressRow{"singleQuote", "https://x.test/'a'", false},
                    AddressRow{"backslash", "https://x.test/a\\b", false},
                    AddressRow{"space", "https://x.test/a b", false},
                    AddressRow{"newline", "https://x.test/a\nb", false},
                    AddressRow{"tab", "https://x.test/a\tb", false},
                    AddressRow{"nonAscii", "https://x.test/\xc3\xa9", false},
                    AddressRow{"brokenEscape", "https://x.test/a%2", false},
                    AddressRow{"notHexEscape", "https://x.test/a%zz", false},
                    AddressRow{"plainHttp", "http://x.test/z", false},
                    AddressRow{"capitalScheme", "HTTPS://x.test/z", false},
                    AddressRow{"otherScheme", "file:///etc/passwd", false},
                    AddressRow{"noHost", "https:///z", false},
                    AddressRow{"emptyLabel", "https://x..test/z", false},
                    AddressRow{"userName", "https://user@x.test/z", false},
                    AddressRow{"emptyPort", "https://x.test:/z", false},
                    AddressRow{"longPort", "https://x.test:123456/z", false},
                    AddressRow{"optionLike", "-https://x.test/", false},
                    AddressRow{"empty", "", false}),
    zorvek::test::rowName);

TEST(UpdateCheck, AnOverlongAddressIsNotSafe)
{
    // Every character of this path is one the check accepts, so the 2048-character length alone is
    // what refuses the address.
    const juce::String longPath = juce::String::repeatedString("a", 2048);
    EXPECT_FALSE(ostrel::isSafeDownloadAddress("https://x.test/" + longPath));
}

TEST(BrowserLauncher, PassesASafeAddressAsTheOneArgumentOfXdgOpen)
{
    zorvek::test::RecordedLaunches recorded;
    // Only this call reaches a launch; the two refused addresses return false and record nothing,
    // which is why launches holds a single entry.
    EXPECT_TRUE(ostrel::openInBrowser("https://x.test/a?b=1&c=2"));
    EXPECT_FALSE(ostrel::openInBrowser("https://x.test/$(touch${IFS}marker)"));
    EXPECT_FALSE(ostrel::openInBrowser("http://x.test/"));
    EXPECT_EQ(recorded.launches, juce::StringArray{"xdg-open|https://x.test/a?b=1&c=2"});
}

// The real start: an "xdg-open" of the test's own writes out how many arguments it got and the
// first, which must be the address exactly as given, characters a shell would act on included.
TEST(BrowserLauncher, StartsXdgOpenWithTheAddressUntouched)
{
    const zorvek::test::TemporaryFolder folder;
    const auto report = folder.get().getChildFile("arguments.txt");
    const auto fake = folder.get().getChildFile("xdg-open");
    const auto reportPath = report.getFullPathName();
    // Written whole under another name first, so the test never reads half a report.
    ASSERT_TRUE(fake.replaceWithText("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + reportPath
                                         + ".part\"\nmv \"" + reportPath + ".part\" \"" + reportPath
                                         + "\"\n",
                                     false,
                                     false,
                                     "\n"));
    // Without the execute bit, a PATH lookup would skip the script.
    ASSERT_TRUE(fake.setExecutePermission(true));
    // The test folder goes first so its xdg-open is found ahead of any installed one. The previous
    // PATH, or /usr/bin when none is set, follows, and the setting ends with the test.
    const zorvek::test::ScopedEnvironmentSetting path(
        "PATH",
        folder.get().getFullPathName() + ":"
            + juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin"));

    // The address carries ; & ( ) * #, which a shell would act on, yet it passes the check.
    const juce::String address = "https://x.test/a;b&c=(d)*e#f";
    ASSERT_TRUE(ostrel::openInBrowser(address));
    // openInBrowser returns without waiting for the program, so the report is awaited for up to
    // 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !report.existsAsFile(); ++i)
        juce::Thread::sleep(10);
    // "1|" proves xdg-open got exactly one argument, and the rest proves it is the address byte
    // for byte.
    EXPECT_EQ(report.loadFileAsString(), "1|" + address);
}
} // namespace
