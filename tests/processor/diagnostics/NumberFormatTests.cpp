/*
 * Checks that formatGeneral and formatFixed1 write numbers with a decimal point, both under the
 * default C locale and under a numeric locale whose decimal separator is a comma. It also checks
 * that a diagnostics PREPARE line keeps the point. The comma locale is compiled at test time by
 * localedef into a temporary folder and picked up through LOCPATH, so no installed locale is
 * needed. A snprintf probe first confirms that the C library really switched, and only then are
 * the formatters checked.
 */
#include "processor/diagnostics/AudioDiagnostics.h"
#include "processor/diagnostics/NumberFormat.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
using zorvek::test::TemporaryFolder;

/** Switches the C library's numbers to a locale with a decimal comma while it lives. The locale
    is built from a few lines of source with localedef, so no installed locale is needed. */
class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale()
    {
        const auto source = folder.get().getChildFile("comma.src");
        source.replaceWithText("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                               "grouping 3;3\nEND LC_NUMERIC\n");
        juce::ChildProcess localedef;
        // -c: the source defines only the numbers, which localedef warns about.
        if (localedef.start(juce::StringArray{"localedef",
                                              "-c",
                                              "-i",
                                              source.getFullPathName(),
                                              folder.get().getChildFile("comma").getFullPathName()},
                            0))
            localedef.waitForProcessToFinish(10000);
        ::setenv("LOCPATH", folder.get().getFullPathName().toRawUTF8(), 1);
        // setlocale returns null when the locale "comma" cannot be found under LOCPATH, for
        // instance when localedef could not be started or failed. The test then stops at its
        // isActive assertion instead of checking the numbers under the C locale.
        active = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    ~ScopedDecimalCommaLocale()
    {
        // This goes back to "C", not to whatever locale was active before. Clearing LOCPATH sends
        // later locale lookups back to the system's own folders.
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
    ScopedDecimalCommaLocale(const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator=(const ScopedDecimalCommaLocale&) = delete;

    bool isActive() const { return active; }

private:
    TemporaryFolder folder;
    bool active = false;
};

struct NumberRow
{
    double value;
    const char* general;
    const char* fixed1;
};

// The general column matches printf's %g, which keeps six significant digits, so 1234567 turns
// into exponent form. The fixed1 column matches %.1f, so 97.561 becomes 97.6 and 1e-05 becomes
// 0.0.
const NumberRow numberRows[] = {
    {48000.0, "48000", "48000.0"},
    {0.5, "0.5", "0.5"},
    {97.561, "97.561", "97.6"},
    {1234567.0, "1.23457e+06", "1234567.0"},
    {-12.34, "-12.34", "-12.3"},
    {1e-05, "1e-05", "0.0"},
    {0.0, "0", "0.0"},
    {std::numeric_limits<double>::infinity(), "inf", "inf"},
};

void expectPointNotation()
{
    for (const auto& row : numberRows)
    {
        EXPECT_EQ(zorvek::formatGeneral(row.value), row.general) << row.value;
        EXPECT_EQ(zorvek::formatFixed1(row.value), row.fixed1) << row.value;
    }
}

TEST(NumberFormat, WritesGeneralAndOneDecimalNotationWithAPoint)
{
    expectPointNotation();
}

TEST(NumberFormat, KeepsThePointUnderALocaleWithADecimalComma)
{
    const ScopedDecimalCommaLocale comma;
    ASSERT_TRUE(comma.isActive()) << "localedef could not build the test locale";
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%g", 0.5);
    // Without this check, a locale that loaded but left numbers alone would let the formatter
    // checks pass without testing anything.
    ASSERT_STREQ(probe, "0,5") << "the locale does not change the C library's numbers";

    expectPointNotation();

    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder folder;
    {
        zorvek::AudioDiagnostics diagnostics("Zorvek", folder.get());
        // The fractional 44100.5 would show as 44100,5 in the log if the diagnostics formatted
        // through the locale.
        diagnostics.notePrepare(44100.5, 512, 2, 2, 31, "Unknown");
    }
    EXPECT_TRUE(folder.get()
                    .getChildFile("Zorvek-diagnostics.log")
                    .loadFileAsString()
                    .contains("PREPARE  sr=44100.5 block=512"));
}
} // namespace
