#pragma once

// Hostile host state blocks, files and JSON documents (calibration file, presets, update answers),
// generated here rather than stored, for the processor's and editor's tests, for the same rows run
// through the built modules, and as fuzzing seeds.

#include "tests/processor/ParameterIdList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorvek::test
{
inline std::string repeatedText(const std::string& piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

/** A binary XML block with the given length field: "VC2!", the length, the text, a zero byte. */
inline std::vector<char> binaryBlock(std::uint32_t lengthField, const std::string& text)
{
    std::vector<char> block{'V', 'C', '2', '!'};
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<char>((lengthField >> shift) & 0xff));
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
    return block;
}

/** A well-formed block around the text. */
inline std::vector<char> binaryXml(const std::string& text)
{
    return binaryBlock(static_cast<std::uint32_t>(text.size()), text);
}

/** A state holding every parameter with the same value text. */
inline std::string everyParameterAs(const std::string& value)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS>)";
    for (const char* id : allParameterIds)
        xml += std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    return xml + "</PARAMETERS>";
}

/** A hostile host state block and what a restore must make of it. */
struct HostileState
{
    const char* name;
    std::vector<char> bytes;
    /** True: the block is taken and every parameter reads its default (the non-finite values).
        False: it is refused and nothing changes. */
    bool restoresDefaults;
};

inline std::vector<HostileState> hostileStates()
{
    const auto good = everyParameterAs("0.25");
    auto lengthPastEnd = binaryXml(good);
    lengthPastEnd[4] = static_cast<char>(lengthPastEnd[4] + 1);
    const auto halfBlock = binaryXml(good);

    return {
        {"deepNesting", binaryXml("<PARAMETERS>" + repeatedText("<a>", 40000)), false},
        {"invalidUtf8InAttribute",
         binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")" + repeatedText("\xff", 300)
                   + R"("><PARAM id="rate" value="9.0"/></PARAMETERS>)"),
         false},
        // A lead byte that claims the terminating zero as its continuation.
        {"leadByteBeforeTheEnd", binaryXml("<PARAMETERS a=\"x\xf0"), false},
        {"nanValues", binaryXml(everyParameterAs("nan")), true},
        {"infiniteValues", binaryXml(everyParameterAs("-inf")), true},
        {"valuesBeyondFloat", binaryXml(everyParameterAs("1e39")), true},
        {"exponentBeyondInt", binaryXml(everyParameterAs("1e99999999999")), true},
        {"tenMegabyteDeviceName",
         binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")" + repeatedText("x", 10000000)
                   + R"("/>)"),
         false},
        {"hugeLengthField", binaryBlock(0xffffffffu, good), false},
        {"lengthPastTheEnd", lengthPastEnd, false},
        {"truncated", {halfBlock.begin(), halfBlock.begin() + halfBlock.size() / 2}, false},
        {"recursiveEntity",
         binaryXml(R"(<!DOCTYPE PARAMETERS [<!ENTITY a "&a;&a;">]><PARAMETERS x="&a;"/>)"),
         false},
        // Text after an instruction inside an element made the XML parser loop forever.
        {"instructionInsideAnElement",
         binaryXml(R"(<PARAMETERS><?x?>text<PARAM id="rate" value="9.0"/></PARAMETERS>)"),
         false},
        // Written again raw, this would be a surrogate that no restore takes.
        {"surrogateReference",
         binaryXml(R"(<PARAMETERS lastCalibratedDeviceName="&#xD800;"/>)"),
         false},
        {"otherRoot", binaryXml(R"(<OTHER><PARAM id="rate" value="9.0"/></OTHER>)"), false},
        {"empty", {}, false},
    };
}

/** What a hostile file in the user's folders (calibration file or preset) is. */
enum class HostileFileKind
{
    text,       ///< a regular file holding the content
    sparse,     ///< a regular file of 200 MB that occupies no disk space
    fifo,       ///< a named pipe no one writes to
    deviceLink, ///< a link to /dev/zero
    folder,     ///< a folder
    growing,    ///< a link to a regular file whose size reads 0 but whose content runs on for MBs
};

struct HostileFile
{
    const char* name;
    HostileFileKind kind;
    std::string content;
    const char* reason; ///< why the reader refuses it
};

/** Files that are refused before anything of them is parsed. */
inline std::vector<HostileFile> hostileFiles()
{
    return {
        {"millionOpenBrackets",
         HostileFileKind::text,
         repeatedText("[", 1000000),
         "larger than 65536 bytes"},
        {"sparse200Megabytes", HostileFileKind::sparse, {}, "larger than 65536 bytes"},
        {"fifo", HostileFileKind::fifo, {}, "not a regular file"},
        {"linkToDevZero", HostileFileKind::deviceLink, {}, "not a regular file"},
        {"folder", HostileFileKind::folder, {}, "not a regular file"},
        {"growsWhileRead", HostileFileKind::growing, {}, "larger than 65536 bytes"},
    };
}

/** An outside JSON document built around a good one, and what a reader makes of it. */
struct HostileJson
{
    const char* name;
    std::string text;
    /** Empty when the document reads as the good one; else how the reason for refusing it starts.
     */
    const char* refusal;
};

/** The prefix of the reason for text that is not JSON. */
inline constexpr const char* notJson = "not JSON (byte ";

/** Documents that a grammar other than strict JSON would read differently, or that no reader can
    hold, built around good and other: two objects with the same members (such as a calibration
    file) that an input reads as different settings. Those accepted read as good. Every row is at
    most 65536 bytes, but for one that is just past it. */
inline std::vector<HostileJson> hostileJsonAround(const std::string& good, const std::string& other)
{
    const auto membersOf = [](const std::string& object) {
        return object.substr(1, object.size() - 2);
    };
    const auto inner = membersOf(good);
    // The good members after one more in front.
    const auto withMember = [&inner](const std::string& member) {
        return "{" + member + ", " + inner + "}";
    };
    const auto padded = [&good](std::size_t size) {
        return good + std::string(size - good.size(), ' ');
    };
    const auto flatArray = [](std::size_t size) {
        return R"("trick": [)" + repeatedText("0,", (size - 12) / 2) + "0]";
    };
    std::string utf16;
    for (const char c : good)
        utf16 += std::string{c, '\0'};

    return {
        // A single-quoted string hid a 65000-level nesting, then a number too long for JUCE's
        // parser, from a check that knew only double quotes.
        {"singleQuotedNesting", R"(['"',)" + repeatedText("[", 65000), notJson},
        {"singleQuoteHidingANumber",
         withMember(R"("trick": '"', "n": 99999999999999999999999999999999)"),
         notJson},
        {"singleQuotedString", withMember(R"("trick": 'x')"), notJson},
        {"singleQuotedName", withMember("'trick': 1"), notJson},
        {"lineComment", "{ // note\n" + inner + "}", notJson},
        {"blockComment", "/* note */ " + good, notJson},
        {"trailingCommaInObject", "{" + inner + ",}", notJson},
        {"trailingCommaInArray", withMember(R"("trick": [1, 2,])"), notJson},
        {"nanLiteral", withMember(R"("trick": NaN)"), notJson},
        {"infinityLiteral", withMember(R"("trick": Infinity)"), notJson},
        {"minusInfinity", withMember(R"("trick": -Infinity)"), notJson},
        {"leadingPlus", withMember(R"("trick": +1)"), notJson},
        {"hexNumber", withMember(R"("trick": 0x1F)"), notJson},
        {"leadingZero", withMember(R"("trick": 007)"), notJson},
        {"loneMinus", withMember(R"("trick": -)"), notJson},
        {"minusBeforeAString",
         withMember(R"("trick": -"0000000000000000006148914363333")"),
         notJson},
        {"minusBeforeABlank", withMember(R"("trick": - 1)"), notJson},
        {"fourHundredDigits",
         withMember(R"("trick": 1)" + std::string(400, '0')),
         "holds a number beyond a double's range"},
        {"exponentBeyondDouble",
         withMember(R"("trick": 1e999)"),
         "holds a number beyond a double's range"},
        {"exponentBeyondInt",
         withMember(R"("trick": -1.5e99999999999)"),
         "holds a number beyond a double's range"},
        {"thirtyTwoDigits", withMember(R"("trick": 99999999999999999999999999999999)"), ""},
        {"tinyExponent", withMember(R"("trick": 1e-99999999999)"), ""},
        {"negativeZero", withMember(R"("trick": -0)"), ""},
        {"loneHighSurrogate", withMember(R"("trick": "\ud800")"), notJson},
        {"loneLowSurrogate", withMember(R"("trick": "\udc00x")"), notJson},
        {"surrogatePair", withMember(R"("trick": "\ud83c\udfb8")"), ""},
        {"zeroEscape", withMember(R"("trick": "a\u0000b")"), "holds a zero character"},
        {"zeroEscapeInName", withMember(R"("a\u0000b": 1)"), "holds a zero character"},
        {"rawTab", withMember("\"trick\": \"a\tb\""), notJson},
        {"bellEscape", withMember(R"("trick": "\a")"), notJson},
        {"escapedSingleQuote", withMember(R"("trick": "\'")"), notJson},
        {"invalidUtf8", withMember("\"trick\": \"\xff\xfe\""), notJson},
        {"overlongUtf8", withMember("\"trick\": \"\xc0\xaf\""), notJson},
        {"encodedSurrogate", withMember("\"trick\": \"\xed\xa0\x80\""), notJson},
        {"nestingAtTheLimit",
         withMember(R"("trick": )" + repeatedText("[", 31) + repeatedText("]", 31)),
         ""},
        {"nestingPastTheLimit",
         withMember(R"("trick": )" + repeatedText("[", 32) + repeatedText("]", 32)),
         "nested deeper than 32 levels"},
        {"objectsNestedDeep", repeatedText(R"({"a":)", 12000), "nested deeper than 32 levels"},
        {"hugeFlatArray", withMember(flatArray(65536 - good.size() - 2)), ""},
        {"longestString", withMember(R"("trick": ")" + std::string(16384, 'x') + "\""), ""},
        {"overlongString",
         withMember(R"("trick": ")" + std::string(16385, 'x') + "\""),
         "holds a string longer than 16384 bytes"},
        {"duplicateNamesLastWins", "{" + membersOf(other) + ", " + inner + "}", ""},
        {"emptyName", withMember(R"("": 1)"), "holds an empty member name"},
        {"byteOrderMark", "\xef\xbb\xbf" + good, ""},
        {"twoByteOrderMarks", "\xef\xbb\xbf\xef\xbb\xbf" + good, notJson},
        {"utf16WithoutMark", utf16, notJson},
        {"textAfterTheDocument", good + " x", notJson},
        {"secondDocument", good + good, notJson},
        {"empty", "", notJson},
        {"onlyBlanks", " \r\n\t", notJson},
        {"atTheSizeLimit", padded(65536), ""},
        {"pastTheSizeLimit", padded(65537), "larger than 65536 bytes"},
    };
}

/** A calibration file that reads as DI at 30.5 dBu from the device "Hostile", and one that reads
    otherwise. */
inline const std::string goodCalibrationFile =
    R"({"source": 1, "level": 30.5, "device": "Hostile"})";
inline const std::string otherCalibrationFile =
    R"({"source": 0, "level": -7.5, "device": "Other"})";

/** A preset "Hostile" that sets rate 0.9, wave 0.8 and depth 0.7, and another. */
inline const std::string goodPresetFile =
    R"({"name": "Hostile", "params": {"rate": 0.9, "wave": 0.8, "depth": 0.7}})";
inline const std::string otherPresetFile =
    R"({"name": "Other", "params": {"rate": 0.1, "wave": 0.2, "depth": 0.3}})";

/** An update answer that reports version 9.9 at https://x.test/dl, and an older one. */
inline const std::string goodUpdateAnswer =
    R"({"zorvek": {"version": "9.9", "url": "https://x.test/dl"}})";
inline const std::string otherUpdateAnswer =
    R"({"zorvek": {"version": "0.1", "url": "https://x.test/old"}})";

/** Makes the file hold exactly the bytes, none included (juce::File::replaceWithData would delete
    the file for no bytes). */
inline bool writeWholeFile(const juce::File& file, const std::string& bytes)
{
    std::ofstream stream(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return stream.good();
}

/** Creates the hostile file at the given place; false when it could not be made. */
inline bool makeHostileFile(const HostileFile& hostile, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto path = file.getFullPathName().toStdString();
    switch (hostile.kind)
    {
    case HostileFileKind::text:
        return file.replaceWithData(hostile.content.data(), hostile.content.size());
    case HostileFileKind::sparse:
        return file.create().wasOk() && ::truncate(path.c_str(), 200LL * 1000 * 1000) == 0;
    case HostileFileKind::fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case HostileFileKind::deviceLink:
        return juce::File("/dev/zero").createSymbolicLink(file, true);
    case HostileFileKind::folder:
        return file.createDirectory().wasOk();
    case HostileFileKind::growing:
        return juce::File("/proc/kallsyms").createSymbolicLink(file, true);
    }
    return false;
}
} // namespace zorvek::test
