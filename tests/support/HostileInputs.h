#pragma once

// Hostile host state blocks, files and JSON documents (calibration file, presets, update answers),
// generated here rather than stored, for the processor's and editor's tests, for the same rows run
// through the built modules, and as fuzzing seeds.

#include "tests/support/ParameterIdList.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <ostream>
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

/** Every parameter as a PARAM element with the same value text. */
inline std::string everyParameterElement(const std::string& value)
{
    std::string elements;
    for (const char* id : allParameterIds)
        elements += std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    return elements;
}

/** A state holding every parameter with the same value text. */
inline std::string everyParameterAs(const std::string& value)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><PARAMETERS>)" + everyParameterElement(value)
           + "</PARAMETERS>";
}

/** A state that names every parameter without a value, so that each reads as its default. */
inline std::string everyParameterWithoutValue()
{
    std::string xml = "<PARAMETERS>";
    for (const char* id : allParameterIds)
        xml += std::string("<PARAM id=\"") + id + "\"/>";
    return xml + "</PARAMETERS>";
}

/** A state as JUCE's tree writes it: every parameter at 1 (off its default for each) and the device
    name on the root. */
inline juce::XmlElement writtenStateXml(const juce::String& deviceName)
{
    juce::XmlElement root("PARAMETERS");
    for (const char* id : allParameterIds)
    {
        auto* parameter = root.createNewChildElement("PARAM");
        parameter->setAttribute("id", id);
        parameter->setAttribute("value", 1.0);
    }
    root.setAttribute("lastCalibratedDeviceName", deviceName);
    return root;
}

/** The text JUCE writes for writtenStateXml, with its escaping. */
inline std::string writtenStateText(const juce::String& deviceName)
{
    return writtenStateXml(deviceName)
        .toString(juce::XmlElement::TextFormat().singleLine())
        .toStdString();
}

/** The text as UTF-8, for code points given one by one. */
inline juce::String fromCodePoints(std::initializer_list<juce::juce_wchar> codePoints)
{
    juce::String text;
    for (const auto c : codePoints)
        text += c;
    return text;
}

/** A hostile host state block and what a restore must make of it. */
struct HostileState
{
    const char* name;
    std::vector<char> bytes;
    /** Refused: part of the reason the log gives; nothing changes. Empty when the block is read. */
    const char* reason;
    /** Read: a well-formed block it reads the same as. */
    std::vector<char> readsAs;
};

/** Names a row in test output. */
inline void PrintTo(const HostileState& row, std::ostream* os)
{
    *os << row.name;
}

inline std::vector<HostileState> hostileStates()
{
    const auto good = "<PARAMETERS>" + everyParameterElement("1") + "</PARAMETERS>";
    const auto goodBlock = binaryXml(good);
    const auto withLength = [](std::vector<char> block, std::uint32_t length) {
        for (int i = 0; i < 4; ++i)
            block[static_cast<std::size_t>(4 + i)] = static_cast<char>((length >> (8 * i)) & 0xff);
        return block;
    };
    const auto length = static_cast<std::uint32_t>(good.size());
    const auto withoutZero = [](std::vector<char> block) {
        block.pop_back();
        return block;
    };
    // The children of a state that reads as the good one, with more inside the root.
    const auto around =
        [](const std::string& before, const std::string& inside, const std::string& after) {
            return binaryXml(before + "<PARAMETERS>" + inside + everyParameterElement("1")
                             + "</PARAMETERS>" + after);
        };
    const auto withName = [](const std::string& nameText) {
        return binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")" + nameText + "\">"
                         + everyParameterElement("1") + "</PARAMETERS>");
    };
    const auto written = [](const juce::String& name) { return binaryXml(writtenStateText(name)); };
    const auto nested = [](std::size_t levels) {
        return repeatedText("<a>", levels) + repeatedText("</a>", levels);
    };
    const auto defaults = binaryXml(everyParameterWithoutValue());
    const std::vector<char> refused;

    return {
        // The block around the text.
        {"empty", {}, "too short", refused},
        {"headerOnly", {'V', 'C', '2', '!', 1, 0, 0, 0}, "too short", refused},
        {"wrongMagic",
         [&] {
             auto b = goodBlock;
             b[2] = '3';
             return b;
         }(),
         "no binary XML header",
         refused},
        {"zeroLength", withLength(goodBlock, 0), "stored length is not positive", refused},
        {"lengthOf2To31",
         withLength(goodBlock, 0x80000000u),
         "stored length is not positive",
         refused},
        {"hugeLengthField",
         withLength(goodBlock, 0xffffffffu),
         "stored length is not positive",
         refused},
        {"lengthPastTheEnd", withLength(goodBlock, length + 1), "", goodBlock},
        {"lengthOf2To31Less1", withLength(goodBlock, 0x7fffffffu), "", goodBlock},
        {"lengthShortOfTheText", withLength(goodBlock, length - 1), "not XML", refused},
        {"noTerminatingZero", withoutZero(goodBlock), "", goodBlock},
        {"noZeroAndLengthPastTheEnd",
         withLength(withoutZero(goodBlock), 0x7fffffffu),
         "",
         goodBlock},
        {"truncated",
         {goodBlock.begin(), goodBlock.begin() + static_cast<std::ptrdiff_t>(goodBlock.size() / 2)},
         "not XML",
         refused},
        {"zeroAfterTheRoot", binaryXml(good + std::string(1, '\0') + "<junk"), "", goodBlock},
        {"zeroInsideTheRoot",
         binaryXml("<PARAMETERS>" + std::string(1, '\0') + good),
         "not XML",
         refused},
        {"tenMegabyteDeviceName",
         binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")" + repeatedText("x", 10000000)
                   + R"("/>)"),
         "larger than 1048576 bytes",
         refused},

        // Nesting hidden from a scan that guesses the grammar, and nesting plain.
        {"quoteInsideAClosingTag",
         binaryXml(R"(<PARAMETERS><b></b">)" + repeatedText("<a>", 40000) + R"(">)"),
         "not XML",
         refused},
        {"quoteInsideAnOpeningTag",
         binaryXml(R"(<PARAMETERS><b ">)" + repeatedText("<a>", 40000) + R"(">)"),
         "not XML",
         refused},
        {"apostropheInsideAClosingTag",
         binaryXml("<PARAMETERS><b></b'>" + repeatedText("<a>", 40000) + "'>"),
         "not XML",
         refused},
        {"deepNesting",
         binaryXml("<PARAMETERS>" + repeatedText("<a>", 40000)),
         "nested deeper than 32 levels",
         refused},
        {"deepNestingClosed",
         binaryXml("<PARAMETERS>" + nested(5000) + "</PARAMETERS>"),
         "nested deeper than 32 levels",
         refused},
        {"nestedToTheLimit", around("", nested(31), ""), "", goodBlock},
        {"nestedPastTheLimit", around("", nested(32), ""), "nested deeper than 32 levels", refused},
        {"elementsToTheLimit", around("", repeatedText("<a/>", 1024 - 9), ""), "", goodBlock},
        {"elementsPastTheLimit",
         around("", repeatedText("<a/>", 1024 - 8), ""),
         "holds more than 1024 elements",
         refused},
        {"quarterMillionElementsFlat",
         around("", repeatedText("<a/>", 250000), ""),
         "holds more than 1024 elements",
         refused},
        {"millionElementsFlat",
         around("", repeatedText("<a/>", 1000000), ""),
         "larger than 1048576 bytes",
         refused},

        // Markup that reads as nothing, anywhere it may stand.
        {"commentsEverywhere",
         around("<!-- a --><?xml-stylesheet x?>",
                R"(<!-- <PARAM id="rate" value="9"/> -->)",
                "<!-- b -->"),
         "",
         goodBlock},
        {"doubleHyphenInsideAComment", around("", "<!-- a -- b -->", ""), "not XML", refused},
        {"unfinishedComment", binaryXml("<PARAMETERS><!-- " + good), "not XML", refused},
        {"cdata", around("", R"(<![CDATA[<PARAM id="rate" value="9"/>]]>)", ""), "", goodBlock},
        {"unfinishedCdata", binaryXml("<PARAMETERS><![CDATA[" + good), "not XML", refused},
        {"instructionsEverywhere",
         around(R"(<?xml version="1.0" encoding="UTF-8"?><?a?>)", "<?b c?>text<?d?>", "<?e?>"),
         "",
         goodBlock},
        {"secondDeclaration", around("", "", R"(<?xml version="1.0"?>)"), "not XML", refused},
        {"declarationNotFirst", around(R"( <?xml version="1.0"?>)", "", ""), "not XML", refused},
        {"utf8ByteOrderMark", around("\xef\xbb\xbf", "", ""), "", goodBlock},
        {"latin1Declared",
         around(R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "", ""),
         "declares an encoding other than UTF-8",
         refused},
        {"utf16Declared",
         around(R"(<?xml version="1.0" encoding="UTF-16"?>)", "", ""),
         "declares an encoding other than UTF-8",
         refused},
        {"lowerCaseUtf8Declared",
         around(R"(<?xml version="1.0" encoding="utf-8"?>)", "", ""),
         "",
         goodBlock},
        {"utf16WithByteOrderMark",
         [&] {
             std::string text = "\xff\xfe";
             for (const char c : good)
                 text += std::string{c, '\0'};
             return binaryXml(text);
         }(),
         "not valid UTF-8",
         refused},

        // Document types and entities.
        {"recursiveEntity",
         binaryXml(R"(<!DOCTYPE PARAMETERS [<!ENTITY a "&a;&a;">]><PARAMETERS x="&a;"/>)"),
         "declares a document type",
         refused},
        {"billionLaughs",
         binaryXml(R"(<!DOCTYPE PARAMETERS [<!ENTITY a "aaaaaaaaaa">)"
                   R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
                   R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
                   R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)"
                   R"(<PARAMETERS lastCalibratedDeviceName="&d;&d;&d;&d;&d;&d;&d;&d;"/>)"),
         "declares a document type",
         refused},
        {"externalEntity",
         binaryXml(R"(<!DOCTYPE PARAMETERS SYSTEM "file:///etc/passwd"><PARAMETERS/>)"),
         "declares a document type",
         refused},
        {"documentTypeInsideTheRoot", around("", "<!DOCTYPE a>", ""), "not XML", refused},
        {"undefinedEntity", withName("&a;"), "not XML", refused},

        // Character references.
        {"referenceCutShortAtTheEnd",
         binaryXml(R"(<PARAMETERS><PARAM id="rate"/<-->&#x)"),
         "not XML",
         refused},
        {"referenceCutShortWithoutZero",
         withoutZero(binaryXml(R"(<PARAMETERS><PARAM id="rate"/<-->&#x)")),
         "not XML",
         refused},
        {"referenceCutShortInsideAValue",
         withoutZero(binaryXml(R"(<PARAMETERS lastCalibratedDeviceName="&#x)")),
         "not XML",
         refused},
        {"referenceWithoutDigits", withName("&#;"), "not XML", refused},
        {"zeroReference", withName("&#0;"), "not XML", refused},
        {"hexZeroReference", withName("&#x0;"), "not XML", refused},
        {"surrogateReference", withName("&#xD800;"), "not XML", refused},
        {"surrogatePairReferences", withName("&#xD83C;&#xDFB8;"), "not XML", refused},
        {"referenceBeyondUnicode", withName("&#x110000;"), "not XML", refused},
        {"referenceOfManyDigits",
         withName("&#" + repeatedText("9", 100000) + ";"),
         "not XML",
         refused},
        {"upperCaseHexMark", withName("&#X41;"), "not XML", refused},
        {"longZeroRunInReference",
         withName("&#" + repeatedText("0", 100000) + "65;"),
         "",
         written("A")},
        {"controlCharacterReferences",
         withName("&#1;&#x1F;&#0031;&#65534;&#xFFFF;&#9;"),
         "",
         written(fromCodePoints({1, 0x1f, 31, 0xfffe, 0xffff, 9}))},
        {"markCharacterAmongThem",
         withName("\xf4\x8f\xbf\xbd&#1;&#1114109;A"),
         "",
         written(fromCodePoints({0x10fffd, 1, 0x10fffd, 'A'}))},

        // Bytes that are not UTF-8, or not characters.
        {"invalidUtf8InAttribute", withName(repeatedText("\xff", 300)), "not valid UTF-8", refused},
        // A lead byte that claims the terminating zero as its continuation.
        {"leadByteBeforeTheEnd", binaryXml("<PARAMETERS a=\"x\xf0"), "not valid UTF-8", refused},
        {"overlongSlash", withName("\xc0\xaf"), "not valid UTF-8", refused},
        {"rawSurrogate", withName("\xed\xa0\x80"), "not valid UTF-8", refused},
        {"beyondUnicode", withName("\xf4\x90\x80\x80"), "not valid UTF-8", refused},
        {"rawNonCharacter", withName("\xef\xbf\xbe"), "not XML", refused},
        {"rawControlCharacter", withName("a\x01z"), "not XML", refused},

        // Markup that is not XML, or not this state.
        {"otherRoot",
         binaryXml(R"(<OTHER><PARAM id="rate" value="9.0"/></OTHER>)"),
         "root element is not PARAMETERS",
         refused},
        {"prefixedRoot",
         binaryXml("<x:PARAMETERS>" + everyParameterElement("1") + "</x:PARAMETERS>"),
         "root element is not PARAMETERS",
         refused},
        {"junkAfterTheRoot", around("", "", "<PARAMETERS/>"), "not XML", refused},
        {"duplicateAttribute",
         around("", R"(<PARAM id="rate" id="depth"/>)", ""),
         "not XML",
         refused},
        {"unquotedAttribute", around("", "<PARAM id=rate/>", ""), "not XML", refused},
        {"rawLessThanInAttribute", withName("<"), "not XML", refused},
        {"singleQuotesAndSpaces",
         binaryXml("<PARAMETERS\n>" +
                   [] {
                       std::string elements;
                       for (const char* id : allParameterIds)
                           elements += std::string("<PARAM\tid = '") + id + "'\r\n value='1' />";
                       return elements;
                   }()
                   + "</PARAMETERS >"),
         "",
         goodBlock},
        {"quotesOfTheOtherKind", withName(R"(a'b&quot;c&apos;d)"), "", written("a'b\"c'd")},

        // Sizes.
        {"attributeAtTheLimit",
         withName(repeatedText("x", 256 * 1024)),
         "",
         written(juce::String(repeatedText("x", 256)))},
        {"attributePastTheLimit",
         withName(repeatedText("x", 256 * 1024 + 1)),
         "holds text longer than 262144 bytes",
         refused},
        {"textPastTheLimit",
         around("", repeatedText("t", 256 * 1024 + 1), ""),
         "holds text longer than 262144 bytes",
         refused},

        // Values that are no finite float read as the parameters' defaults.
        {"nanValues", binaryXml(everyParameterAs("nan")), "", defaults},
        {"infiniteValues", binaryXml(everyParameterAs("-inf")), "", defaults},
        {"valuesBeyondFloat", binaryXml(everyParameterAs("1e39")), "", defaults},
        {"exponentBeyondInt", binaryXml(everyParameterAs("1e99999999999")), "", defaults},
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

/** Names a row in test output. */
inline void PrintTo(const HostileFile& row, std::ostream* os)
{
    *os << row.name;
}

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

/** Names a row in test output. */
inline void PrintTo(const HostileJson& row, std::ostream* os)
{
    *os << row.name;
}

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
