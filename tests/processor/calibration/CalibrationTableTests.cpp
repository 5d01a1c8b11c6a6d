/*
 * Tests parseCalibrationTable, which reads a whole calibration document into interface and preamp
 * lists plus two fallback levels. It also tests the table embedded in the build. Anything the
 * parser cannot use, from bad text to one malformed row, yields empty lists and the fallbacks 13.0
 * and 23.2. A missing or non-object _meta only keeps those fallbacks. The ShippedCalibrationTable
 * fixture loads the embedded table for each test and pins its counts, chosen rows, level ranges
 * and the consistency rules every row must keep.
 */
#include "processor/calibration/CalibrationTable.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using zorvek::CalibrationTable;

CalibrationTable parse(const std::string& text)
{
    // Passes pointer and length, so the text needs no terminator; empty text passes a size of 0.
    return zorvek::parseCalibrationTable(text.data(), text.size());
}

// The expected list sizes and the two fallback levels after parsing.
struct TableCase
{
    const char* name;
    const char* document;
    size_t interfaces;
    size_t preamps;
    double interfaceDefault;
    double preampDefault;
};

void PrintTo(const TableCase& row, std::ostream* os)
{
    *os << row.name;
}

class CalibrationTableDocuments : public testing::TestWithParam<TableCase>
{};

TEST_P(CalibrationTableDocuments, GiveTheirListsAndDefaults)
{
    const auto& c = GetParam();
    const auto table = parse(c.document);
    EXPECT_EQ(table.interfaces.size(), c.interfaces);
    EXPECT_EQ(table.preamps.size(), c.preamps);
    EXPECT_DOUBLE_EQ(table.interfaceDefaultDbu, c.interfaceDefault);
    EXPECT_DOUBLE_EQ(table.preampDefaultDbu, c.preampDefault);
}

// Splices the two fallback values in as raw JSON text, so a row can pass a number, null or a
// quoted string.
#define META(i, p)                                                                                 \
    R"("_meta": {"default_fallback_values": {"interface_default_dbu": )" i                         \
    R"(, "preamp_default_dbu": )" p "}}"

// Rows may come as an array or as an object's members, and a null list counts as empty. A null
// fallback is skipped. A row with a wrong type, or a list given as a single value, empties both
// lists and restores both fallbacks. A string preamp fallback also empties the lists, but keeps
// the interface fallback 11 read before it.
INSTANTIATE_TEST_SUITE_P(
    Documents,
    CalibrationTableDocuments,
    testing::Values(
        TableCase{"complete",
                  R"({)" META("14.5", "20") R"(, "interfaces": [{"di_dbu": 1}, {"di_dbu": null}],
                      "preamps": [{"max_input_dbu": 3}]})",
                  2,
                  1,
                  14.5,
                  20.0},
        TableCase{
            "noMetaKeepsDefaults", R"({"interfaces": [{}], "preamps": []})", 1, 0, 13.0, 23.2},
        TableCase{"nullDefaultsAreSkipped", R"({)" META("null", "null") R"(})", 0, 0, 13.0, 23.2},
        TableCase{"metaNotAnObject", R"({"_meta": [], "interfaces": [{}]})", 1, 0, 13.0, 23.2},
        TableCase{"fallbacksNotAnObject",
                  R"({"_meta": {"default_fallback_values": 5}})",
                  0,
                  0,
                  13.0,
                  23.2},
        TableCase{"rowsAsObjectMembers",
                  R"({"interfaces": {"a": {}, "b": {}}, "preamps": null})",
                  2,
                  0,
                  13.0,
                  23.2},
        TableCase{"rootIsAnArray", R"([{"interfaces": [{}]}])", 0, 0, 13.0, 23.2},
        TableCase{"parseError", R"({"interfaces": [)", 0, 0, 13.0, 23.2},
        TableCase{"emptyText", "", 0, 0, 13.0, 23.2},
        TableCase{"badRowEmptiesBothLists",
                  R"({)" META("1", "2") R"(, "interfaces": [{}, {"brand": 3}], "preamps": [{}]})",
                  0,
                  0,
                  13.0,
                  23.2},
        TableCase{"badPreampEmptiesInterfacesToo",
                  R"({"interfaces": [{}], "preamps": [{"approximate": 0}]})",
                  0,
                  0,
                  13.0,
                  23.2},
        TableCase{"singleValueInsteadOfArray", R"({"interfaces": 5})", 0, 0, 13.0, 23.2},
        TableCase{"stringPreampDefaultKeepsInterfaceDefault",
                  R"({)" META("11", R"("x")") R"(, "interfaces": [{}]})",
                  0,
                  0,
                  11.0,
                  23.2}),
    zorvek::test::rowName);

#undef META

TEST(CalibrationTable, ListsKeepTheirOrderAndTheListFlag)
{
    // File order is kept, and the list a row comes from sets isPreamp.
    const auto table = parse(R"({"interfaces": [{"model": "a"}, {"model": "b"}],
                                 "preamps": [{"model": "c"}]})");
    ASSERT_EQ(table.interfaces.size(), 2u);
    EXPECT_EQ(table.interfaces[0].model, "a");
    EXPECT_EQ(table.interfaces[1].model, "b");
    EXPECT_FALSE(table.interfaces[0].isPreamp);
    ASSERT_EQ(table.preamps.size(), 1u);
    EXPECT_TRUE(table.preamps[0].isPreamp);
}

class ShippedCalibrationTable : public testing::Test
{
protected:
    const CalibrationTable table = zorvek::loadEmbeddedCalibrationTable();
};

TEST_F(ShippedCalibrationTable, HasBothListsAndTheTypicalLevels)
{
    // These counts and the row indices below pin the embedded data, so editing that table means
    // updating them.
    EXPECT_EQ(table.interfaces.size(), 54u);
    EXPECT_EQ(table.preamps.size(), 39u);
    EXPECT_DOUBLE_EQ(table.interfaceDefaultDbu, 13.0);
    EXPECT_DOUBLE_EQ(table.preampDefaultDbu, 23.2);
}

TEST_F(ShippedCalibrationTable, TellingRowsHoldTheirValues)
{
    const auto& in = table.interfaces;
    const auto& pre = table.preamps;

    EXPECT_EQ(in[0].brand, "Focusrite");
    EXPECT_EQ(in[0].model, "Scarlett 2i2");
    EXPECT_EQ(in[0].generation, "3rd Gen");
    EXPECT_DOUBLE_EQ(in[0].instrumentDbu, 12.5);
    EXPECT_FALSE(in[0].approximate);
    EXPECT_EQ(in[0].confidence, "high");

    // Two rows share this model name, and both are approximate at 12.0.
    for (int i : {14, 20})
    {
        EXPECT_EQ(in[(size_t)i].model, "UAC-2");
        EXPECT_DOUBLE_EQ(in[(size_t)i].instrumentDbu, 12.0);
        EXPECT_TRUE(in[(size_t)i].approximate);
    }

    EXPECT_EQ(in[15].model, "UR22C");
    // 11.218 is not a round figure, so it is compared within 1e-12 rather than exactly.
    EXPECT_NEAR(in[15].instrumentDbu, 11.218, 1e-12);
    EXPECT_TRUE(in[15].hasMicLevel);
    EXPECT_DOUBLE_EQ(in[15].micDbu, 6.0);

    struct MicOnly
    {
        size_t index;
        double mic;
    };
    // Mic-only rows must report no instrument level while still holding their mic level.
    for (auto [index, mic] : {MicOnly{16, -4.0}, MicOnly{17, 10.0}, MicOnly{39, 8.5}})
    {
        EXPECT_FALSE(in[index].hasInstrumentLevel) << index;
        EXPECT_DOUBLE_EQ(in[index].micDbu, mic) << index;
    }

    EXPECT_DOUBLE_EQ(in[19].instrumentDbu, 8.7);
    EXPECT_DOUBLE_EQ(in[19].micDbu, -0.8);
    for (size_t i : {33u, 46u, 47u})
        EXPECT_DOUBLE_EQ(in[i].instrumentDbu, -3.0) << i;
    EXPECT_DOUBLE_EQ(in[28].instrumentDbu, 24.0);
    EXPECT_EQ(in[53].generation,
              "2020 USB-C/DSP (distinct from the 2016 'Duet' 3rd-gen model above)");

    EXPECT_EQ(pre[22].brand, "Manley");
    EXPECT_DOUBLE_EQ(pre[22].instrumentDbu, 40.0);
    EXPECT_DOUBLE_EQ(pre[33].instrumentDbu, -15.0);
    EXPECT_DOUBLE_EQ(pre[12].instrumentDbu, 15.0);
    EXPECT_DOUBLE_EQ(pre[12].micDbu, -16.0);
    EXPECT_EQ(pre[38].model, "MA-2.2 / MA-1.1");
}

TEST_F(ShippedCalibrationTable, LevelsStayWithinThePublishedRanges)
{
    // Keeps only entries with an instrument level, so mic-only rows stay out of the ranges.
    auto levels = [](const std::vector<zorvek::CalibrationEntry>& list) {
        std::vector<double> result;
        for (const auto& entry : list)
            if (entry.hasInstrumentLevel)
                result.push_back(entry.instrumentDbu);
        return result;
    };
    const auto in = levels(table.interfaces);
    const auto pre = levels(table.preamps);
    EXPECT_EQ(in.size(), 51u); // 50 "di_dbu" numbers and one "hiz_dbv"
    EXPECT_EQ(pre.size(), 39u);
    EXPECT_DOUBLE_EQ(*std::min_element(in.begin(), in.end()), -3.0);
    EXPECT_DOUBLE_EQ(*std::max_element(in.begin(), in.end()), 24.0);
    EXPECT_DOUBLE_EQ(*std::min_element(pre.begin(), pre.end()), -15.0);
    EXPECT_DOUBLE_EQ(*std::max_element(pre.begin(), pre.end()), 40.0);

    // Every row in both lists needs a brand, model and source. Its generation must be empty
    // exactly when the row is a preamp.
    for (const auto* list : {&table.interfaces, &table.preamps})
        for (const auto& entry : *list)
        {
            EXPECT_FALSE(entry.brand.isEmpty());
            EXPECT_FALSE(entry.model.isEmpty());
            EXPECT_EQ(entry.generation.isEmpty(), entry.isPreamp);
            // Confidence is limited to the two values "high" and "medium".
            EXPECT_TRUE(entry.confidence == "high" || entry.confidence == "medium");
            // An estimate never claims high confidence.
            EXPECT_FALSE(entry.approximate && entry.confidence == "high") << entry.model;
            EXPECT_FALSE(entry.source.isEmpty());
        }
}
} // namespace
