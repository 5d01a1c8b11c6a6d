/*
 * Encodes a capture window's input and output as in-memory 32-bit float WAV files and builds a
 * text note of the window's settings followed by the caller's state text. All three byte buffers
 * then go to replaceFilesAtomically in a single call. If either encoding comes back empty, no file
 * is touched and false is returned.
 */
#include "processor/diagnostics/CaptureFiles.h"

#include "processor/diagnostics/NumberFormat.h"
#include "processor/storage/AtomicFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zorvek
{
namespace
{
constexpr int wavBitsPerSample = 32;

/** The audio as a complete WAV file of 32-bit floats; empty when the writer cannot be made. */
juce::MemoryBlock encodeWav(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock bytes;
    // Passing false makes the stream write into bytes from its start rather than appending to what
    // the block already holds.
    auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(),
                               sampleRate,
                               static_cast<unsigned int>(audio.getNumChannels()),
                               wavBitsPerSample,
                               {},
                               0));
    if (writer == nullptr)
        return {};
    // The writer takes ownership of the stream only once it has been created, so the unique_ptr
    // keeps it until then and frees it on the failure path above.
    stream.release();
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        return {};
    // The header gets its final sizes when the writer closes.
    writer.reset();
    return bytes;
}
} // namespace

bool writeCaptureWindow(const CaptureWindow& window,
                        const juce::File& folder,
                        const juce::String& name,
                        const juce::String& stateText)
{
    const auto input = encodeWav(window.input, window.sampleRate);
    const auto output = encodeWav(window.output, window.sampleRate);
    if (input.isEmpty() || output.isEmpty())
        return false;

    juce::String info;
    info << "sampleRate=" << formatGeneral(window.sampleRate) << "\nblock=" << window.blockSize
         << "\nchannels=" << window.input.getNumChannels()
         << "\ncapturedSamples=" << window.input.getNumSamples()
         << "\nstartSampleIndex=" << window.startSampleIndex << "\n"
         << stateText << "\n";
    // The conversion runs after stateText is appended, so the caller's own line ends become "\r\n"
    // as well.
    const auto infoText = info.replace("\n", "\r\n");

    // With name "x", the files become "x-live-input.wav", "x-live-output.wav" and
    // "x-live-info.txt".
    const FileReplacement files[] = {
        {folder.getChildFile(name + "-live-input.wav"), input.getData(), input.getSize()},
        {folder.getChildFile(name + "-live-output.wav"), output.getData(), output.getSize()},
        {folder.getChildFile(name + "-live-info.txt"),
         infoText.toRawUTF8(),
         infoText.getNumBytesAsUTF8()}};
    return replaceFilesAtomically(files);
}
} // namespace zorvek
