// Writes the seed corpora of the fuzz targets: well-formed host states, files and answers as the
// plug-in writes or expects them, every truncation of a good state, length fields that lie, the
// hostile blocks, files and documents of the processor's tests, and nesting thousands of levels
// deep behind each kind of opening.
//   make_outside_input_seeds <host state corpus> <user file corpus> [<update answer corpus>]

#include "processor/calibration/CalibrationFile.h"
#include "tests/fuzz/outside_input/ParameterHost.h"
#include "tests/support/HostileInputs.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using zorvek::fuzz::ParameterHost;
using zorvek::test::binaryXml;

// Any seed larger than this is dropped without a message. The biggest seeds here are a few
// thousand repetitions of short text, for example 3000 copies of "<a x='1'>" plus 3000 of "</a>",
// which is about 39000 bytes of XML before binaryXml wraps it.
constexpr std::size_t largestSeed = 128 * 1024;

// Writes the file only when the seed fits under largestSeed. A file of the same name is replaced,
// so running the tool again refreshes a corpus in place.
void write(const juce::File& folder, const juce::String& name, const void* data, std::size_t size)
{
    if (size <= largestSeed)
        folder.getChildFile(name).replaceWithData(data, size);
}

void write(const juce::File& folder, const juce::String& name, const std::vector<char>& bytes)
{
    write(folder, name, bytes.data(), bytes.size());
}

void write(const juce::File& folder, const juce::String& name, const std::string& text)
{
    write(folder, name, text.data(), text.size());
}

std::vector<char> bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*>(block.getData());
    return {data, data + block.getSize()};
}

// The "defaults" seed is saved before any parameter is changed, so it holds the untouched state.
// Every later seed is built from "changed".
void writeHostStates(const juce::File& folder)
{
    ParameterHost host;
    write(folder, "defaults", bytesOf(host.save()));

    for (const auto& [id, value] : {std::pair{"rate", 0.8f},
                                    std::pair{"footswitch", 1.0f},
                                    std::pair{"calibrationSource", 1.0f},
                                    std::pair{"calibrationLevel", 0.3f}})
        host.parameters.getParameter(id)->setValueNotifyingHost(value);
    // The quote, angle brackets and ampersand all have to be escaped inside an XML attribute, so
    // the saved state carries escapes for the reader to undo.
    host.deviceName = "Scarlett 2i2 \"3rd Gen\" <USB> & more";
    const auto good = bytesOf(host.save());
    write(folder, "changed", good);

    // Writes every proper prefix, from 0 bytes up to one byte short of the whole. A state of N
    // bytes gives truncated_0 to truncated_(N-1); the full state is the "changed" seed.
    for (std::size_t size = 0; size < good.size(); ++size)
        write(folder, "truncated_" + juce::String(static_cast<int>(size)), good.data(), size);

    // Overwrites the bytes at offsets 4 to 7 of a copy of the good state, least significant byte
    // first. For example, 0x80000000 becomes 00 00 00 80 and is saved as length_80000000. The good
    // state must therefore be at least 8 bytes long.
    for (const std::uint32_t length : {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu})
    {
        auto lying = good;
        for (int i = 0; i < 4; ++i)
            lying[static_cast<std::size_t>(4 + i)] = static_cast<char>((length >> (8 * i)) & 0xff);
        write(
            folder, "length_" + juce::String::toHexString(static_cast<juce::int64>(length)), lying);
    }

    for (const auto& row : zorvek::test::hostileStates())
        write(folder, row.name, row.bytes);
    write(folder,
          "longDeviceName",
          binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")"
                    + zorvek::test::repeatedText("\xc3\xa9", 300) + R"("/>)"));
    // Nesting of a few thousand levels behind each way of hiding it, for the mutations to open up.
    using zorvek::test::repeatedText;
    const std::string root = "<PARAMETERS>";
    // Each count gives two seeds: one run of openings that is never closed, and one balanced nest
    // that closes back down to the root.
    for (const std::size_t levels : {31u, 32u, 33u, 3000u})
    {
        const auto name = juce::String(static_cast<int>(levels));
        write(folder, "nestedOpen_" + name, binaryXml(root + repeatedText("<a>", levels)));
        write(folder,
              "nestedClosed_" + name,
              binaryXml(root + repeatedText("<a x='1'>", levels) + repeatedText("</a>", levels)
                        + "</PARAMETERS>"));
    }
    // Each opening comes right after the root and before 3000 unclosed "<a>". The "comment" seed,
    // for instance, is the root, then "<!--", then the run.
    for (const auto& [name, hiding] : {std::pair{"quoteInClosingTag", "<b></b\">"},
                                       std::pair{"apostropheInClosingTag", "<b></b'>"},
                                       std::pair{"quoteInOpeningTag", "<b \">"},
                                       std::pair{"comment", "<!--"},
                                       std::pair{"cdata", "<![CDATA["},
                                       std::pair{"instruction", "<?a "},
                                       std::pair{"documentType", "<!DOCTYPE a ["}})
        write(folder, name, binaryXml(root + hiding + repeatedText("<a>", 3000)));
    write(folder,
          "instructionsAndComments",
          binaryXml(root + repeatedText("<?a b?><!-- c -->", 2000) + "</PARAMETERS>"));
    write(folder,
          "controlReferences",
          binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")"
                    + repeatedText("&#1;&#1114109;", 2000) + R"("/>)"));
    // Pairs a character reference with 3000 leading zeros and a parameter value of 3000 nines, so
    // both the reference parser and the number parser meet runs far longer than any real value.
    write(folder,
          "longDigitRun",
          binaryXml(R"(<PARAMETERS lastCalibratedDeviceName="&#)" + repeatedText("0", 3000)
                    + R"(65;"><PARAM id="rate" value=")" + repeatedText("9", 3000)
                    + R"("/></PARAMETERS>)"));

    // Holds two "rate" entries (one with no value), an unknown root attribute, a parameter nested
    // inside a foreign element, a comment and a CDATA section.
    write(folder,
          "foreignContent",
          binaryXml(R"(<PARAMETERS x="1"><PARAM id="rate" value="3"/><PARAM id="rate"/>)"
                    R"(<OTHER id="depth" value="0.1"><PARAM id="wave" value="1"/></OTHER>)"
                    R"(<!-- note --><![CDATA[<PARAM>]]></PARAMETERS>)"));
}

/** Each of a target's JSON seeds: its file name is the prefix, the name and the extension. */
struct SeedNames
{
    // Every seed's file name is prefix + name + extension. For example, "calibration_" + "good" +
    // "" gives calibration_good, and "" + "good" + ".json" gives good.json.
    juce::String prefix;
    juce::String extension;
};

/** A good document, the hostile ones built around it and nesting thousands of levels deep behind
    each kind of opening, with and without a quote the JSON grammar does not know in front. */
void writeJsonSeeds(const juce::File& folder,
                    const SeedNames& names,
                    const std::string& good,
                    const std::string& other)
{
    using zorvek::test::repeatedText;
    const auto seed = [&](const juce::String& name, const std::string& text) {
        write(folder, names.prefix + name + names.extension, text);
    };
    seed("good", good);
    for (const auto& row : zorvek::test::hostileJsonAround(good, other))
        seed(row.name, row.text);
    seed("deepArrays", repeatedText("[", 5000));
    seed("deepObjects", repeatedText(R"({"a":)", 3000));
    seed("deepMixed", repeatedText(R"([{"a":)", 2000));
    // The double quote sits inside single quotes, which JSON does not treat as string delimiters,
    // so the 5000 brackets after it are still real nesting.
    seed("deepBehindASingleQuote", R"(['"',)" + repeatedText("[", 5000));
    // Inside a string the brackets are plain text. This is a valid document whose nesting is only
    // one level deep.
    seed("deepInsideAString", "[\"" + repeatedText("[", 5000) + "\"]");
}

void writeUserFiles(const juce::File& folder)
{
    write(folder,
          "calibration",
          zorvek::formatCalibrationFile({1, 12.2, "Scarlett 2i2"}).toStdString());
    write(folder,
          "preset",
          std::string("{\n  \"name\": \"My Sound\",\n  \"params\": {\n    \"depth\": 1.0,\n"
                      "    \"rate\": 0.41999998688697815,\n    \"wave\": 0.0\n  }\n}"));
    write(folder, "escapes", std::string(R"({"device": "Caf\u00e9 \ud83c\udfb8", "level": 1e2})"));

    writeJsonSeeds(folder,
                   {"calibration_", ""},
                   zorvek::test::goodCalibrationFile,
                   zorvek::test::otherCalibrationFile);
    writeJsonSeeds(
        folder, {"preset_", ""}, zorvek::test::goodPresetFile, zorvek::test::otherPresetFile);
    // The same ASCII document in UTF-16, each character paired with a zero byte behind a byte
    // order mark. For example, '{' becomes "\0{" in big-endian order and "{\0" in little-endian
    // order.
    for (const bool bigEndian : {false, true})
    {
        std::string utf16 = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (const char c : std::string(R"({"device": "\u00e9", "level": 3})"))
            utf16 += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        write(folder, bigEndian ? "utf16BigEndian" : "utf16LittleEndian", utf16);
    }

    // Either side of the size limit.
    for (const auto size : {zorvek::maxCalibrationFileBytes, zorvek::maxCalibrationFileBytes + 1})
    {
        const std::string head = R"({"source": 1, "device": ")";
        const std::string tail = "\"}";
        // The run of 'x' pads the document to exactly `size` bytes: the head is 25 bytes and the
        // tail is 2, so there are size - 27 x's. This makes the two seeds sit at the limit and one
        // byte past it. A limit above largestSeed would make write drop both.
        write(folder,
              "size_" + juce::String(static_cast<juce::int64>(size)),
              head + std::string(size - head.size() - tail.size(), 'x') + tail);
    }
}

/** Answers as files named for their rows, with the extension the committed seeds have. */
void writeUpdateAnswers(const juce::File& folder)
{
    writeJsonSeeds(
        folder, {"", ".json"}, zorvek::test::goodUpdateAnswer, zorvek::test::otherUpdateAnswer);
}
} // namespace

int main(int argc, char** argv)
{
    // One optional corpus: with three arguments the update answers are not written.
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr,
                     "usage: %s <host state corpus> <user file corpus> [<update answer corpus>]\n",
                     argv[0]);
        return 2;
    }
    // The parameter trees that ParameterHost builds expect a message manager. It is set up for the
    // whole run and never dispatched.
    const juce::ScopedJuceInitialiser_GUI gui;
    // A relative argument is resolved against the current directory. The folder is created if it
    // is missing.
    const auto folderOf = [](const char* argument) {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argument);
        folder.createDirectory();
        return folder;
    };
    writeHostStates(folderOf(argv[1]));
    writeUserFiles(folderOf(argv[2]));
    if (argc == 4)
        writeUpdateAnswers(folderOf(argv[3]));
    return 0;
}
