#pragma once

// Hostile host state blocks and JSON files (calibration file, presets), generated here rather than
// stored, for the processor's tests and for the same rows run through the built modules.

#include "tests/processor/ParameterIdList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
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

/** What a hostile JSON file (calibration file or preset) is. */
enum class HostileFileKind
{
    text,       ///< a regular file holding the content
    sparse,     ///< a regular file of 200 MB that occupies no disk space
    fifo,       ///< a named pipe no one writes to
    deviceLink, ///< a link to /dev/zero
};

struct HostileFile
{
    const char* name;
    HostileFileKind kind;
    std::string content;
    const char* reason; ///< why the reader refuses it
};

inline std::vector<HostileFile> hostileJsonFiles()
{
    return {
        {"millionOpenBrackets",
         HostileFileKind::text,
         repeatedText("[", 1000000),
         "larger than 65536 bytes"},
        {"objectsNestedDeep",
         HostileFileKind::text,
         repeatedText(R"({"a":)", 12000),
         "nested deeper than 32 levels"},
        {"invalidUtf8",
         HostileFileKind::text,
         "{\"source\": 1, \"level\": 30.0, \"device\": \"\xff\xfe\"}",
         "not valid UTF-8"},
        {"overlongNumber",
         HostileFileKind::text,
         R"({"source": 1, "level": 12345678901234567890123})",
         "holds an overlong number"},
        {"exponentBeyondInt",
         HostileFileKind::text,
         R"({"source": 1, "level": 1.5e99999999999})",
         "holds an overlong number"},
        {"signBeforeAString",
         HostileFileKind::text,
         R"({"source": 1, "level": -"0000000000000000006148914363333"})",
         "holds a sign without a number"},
        {"sparse200Megabytes", HostileFileKind::sparse, {}, "larger than 65536 bytes"},
        {"fifo", HostileFileKind::fifo, {}, "not a regular file"},
        {"linkToDevZero", HostileFileKind::deviceLink, {}, "not a regular file"},
    };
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
    }
    return false;
}
} // namespace zorvek::test
