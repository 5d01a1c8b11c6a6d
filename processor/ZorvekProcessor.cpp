/*
 * Implements the processor's lifecycle, host state, editor and bus rules, and keeps the footswitch
 * and bypass switches in step. The constructor listens to the three switch parameters and starts a
 * 50 ms timer. Changes made on the message thread sync at once; those from other threads wait for
 * the next tick. syncInProgress blocks re-entry from the parameter changes a sync makes itself.
 * syncHolds suspends syncing while a restore sets parameters one by one.
 */
#include "processor/ZorvekProcessor.h"

#include "editor/ZorvekEditor.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/slots/GainStaging.h"
#include "processor/state/HostState.h"

namespace zorvek
{
namespace
{
constexpr int syncIntervalMs = 50;
const char* const switchIds[] = {
    ParameterIds::footswitch, ParameterIds::bypass, ParameterIds::bufferedBypass};

bool isMessageThread()
{
    // Does not create a MessageManager; without one the answer is false.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace

ZorvekProcessor::ZorvekProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, ParameterIds::stateType, createParameterLayout())
{
    ++liveInstanceCount;
    // The unprepared chain's latency is reported until prepare.
    setLatencySamples(chain.getChainLatency().reported);
    loadCalibrationTable();
    loadCalibrationFile();

    diagnostics.instanceCount = &liveInstanceCount;
    diagnostics.stateText = [this] { return describeStateForDiagnostics(); };
    diagnostics.editorOpen = [this] { return getActiveEditor() != nullptr; };
    // Set once the log exists. The answer arrives on the message thread, which need not be the one
    // running this constructor and may be done with it already; the checker keeps a refusal that
    // came before the note for it.
    updateChecker.setRefusalNote(
        [this](const juce::String& why) { noteIgnoredInput("update answer", why); });

    // The sync and the chain both start from the stored switches, so neither treats them as a
    // change.
    const auto switches = controls.readSwitches();
    syncLast = switches;
    chain.adoptSwitches(switches);

    // Only the three switches are listened to; knob changes never trigger a sync.
    for (auto* id : switchIds)
        apvts.addParameterListener(id, this);
    startTimer(syncIntervalMs);
}

ZorvekProcessor::~ZorvekProcessor()
{
    // The log is destroyed before the checker, so the note goes first.
    updateChecker.setRefusalNote({});
    // The timer stops before the listeners go, so no sync runs during teardown.
    stopTimer();
    for (auto* id : switchIds)
        apvts.removeParameterListener(id, this);
    --liveInstanceCount;
}

juce::AudioProcessorParameter* ZorvekProcessor::getBypassParameter() const
{
    return apvts.getParameter(ParameterIds::bypass);
}

void ZorvekProcessor::releaseResources()
{
    diagnostics.noteRelease();
}

juce::String ZorvekProcessor::describeStateForDiagnostics() const
{
    auto raw = [this](const char* id) {
        return formatGeneral(apvts.getRawParameterValue(id)->load());
    };
    // The choice is rounded, so any nonzero index counts as DI; Line reports lineLevelDbu whatever
    // the level is set to.
    const bool isDI =
        juce::roundToInt(apvts.getRawParameterValue(ParameterIds::calibrationSource)->load()) != 0;
    const double target =
        isDI ? apvts.getRawParameterValue(ParameterIds::calibrationLevel)->load() : lineLevelDbu;
    return "rate=" + raw(ParameterIds::rate) + "\nwave=" + raw(ParameterIds::wave) + "\ndepth="
           + raw(ParameterIds::depth) + "\ncalibrationTargetDbu=" + formatGeneral(target)
           + "\nfootswitch(0=effect)=" + raw(ParameterIds::footswitch) + "\nhostBypass="
           + raw(ParameterIds::bypass) + "\nbufferedBypass=" + raw(ParameterIds::bufferedBypass)
           + "\nlatencyReported=" + juce::String(getLatencySamples());
}

juce::AudioProcessorEditor* ZorvekProcessor::createEditor()
{
    return new ZorvekEditor(*this);
}

bool ZorvekProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();
    // Only mono or stereo outputs are accepted.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    // Mono in with stereo out is accepted; stereo in with mono out is not.
    return input == output || input == juce::AudioChannelSet::mono();
}

void ZorvekProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writeHostState(apvts, lastCalibratedDeviceName.get(), destination);
}

void ZorvekProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A negative size is treated as 0 bytes.
    restoreState(data, static_cast<std::size_t>(std::max(sizeInBytes, 0)));
}

bool ZorvekProcessor::restoreState(const void* data, std::size_t numBytes)
{
    // The parameters change one by one during the restore; synchronising in between could let a
    // half-restored pair overwrite the footswitch.
    juce::String whyNot;
    // A counter rather than a flag, so overlapping restores keep the hold until the last one ends.
    ++syncHolds;
    const bool restored = restoreHostState(data, numBytes, apvts, lastCalibratedDeviceName, whyNot);
    --syncHolds;

    if (!restored)
    {
        noteIgnoredInput(
            "host state of " + juce::String(static_cast<juce::int64>(numBytes)) + " bytes", whyNot);
        return false;
    }
    // On other threads the timer picks up the restored switches.
    if (isMessageThread())
        syncFootswitchAndBypass();
    return true;
}

void ZorvekProcessor::noteIgnoredInput(const juce::String& what, const juce::String& why)
{
    // A file name may hold line breaks; the note stays one line.
    const auto line = ("WARN  ignored " + what + ": " + why).removeCharacters("\r\n");
    diagnostics.writeLogLine(line);
}

void ZorvekProcessor::parameterChanged(const juce::String&, float)
{
    // Ignores the changes that a sync or a restore makes.
    if (syncInProgress.load() || syncHolds.load() > 0)
        return;
    if (isMessageThread())
        syncFootswitchAndBypass();
}

void ZorvekProcessor::timerCallback()
{
    // The timer also waits out a restore.
    if (syncHolds.load() == 0)
        syncFootswitchAndBypass();
}

void ZorvekProcessor::setSwitch(const char* parameterId, bool on)
{
    auto* parameter = apvts.getParameter(parameterId);
    if (parameter == nullptr)
        return;
    // Wrapped in a gesture, so the host records one change.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

void ZorvekProcessor::syncFootswitchAndBypass()
{
    // The previous value is restored at the end, so a nested call does not clear the flag early.
    const bool wasInProgress = syncInProgress.exchange(true);

    const auto now = controls.readSwitches();
    // Acts only when footswitch and bypass disagree with buffered bypass off. If buffered bypass
    // was on at the last sync, or the footswitch moved since then, bypass follows the footswitch;
    // otherwise the footswitch follows bypass. Example: last {off, off, off}, now footswitch on
    // and bypass off, so bypass is set on.
    if (now.footswitch != now.bypass && !now.bufferedBypass)
    {
        if (syncLast.bufferedBypass || now.footswitch != syncLast.footswitch)
            setSwitch(ParameterIds::bypass, now.footswitch);
        else
            setSwitch(ParameterIds::footswitch, now.bypass);
    }

    // Read again, because setSwitch may just have changed one of them.
    const auto after = controls.readSwitches();
    syncLast = {after.footswitch, after.bypass, now.bufferedBypass};

    syncInProgress.store(wasInProgress);
}
} // namespace zorvek
