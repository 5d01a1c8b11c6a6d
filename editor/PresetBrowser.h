#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvek
{
class ZorvekProcessor;

/** One entry of a preset list: an embedded factory preset or a user preset file. */
struct PresetInfo
{
    juce::String name;
    bool isFactory = false;
    juce::File file;           ///< the user preset's file; empty for a factory preset
    juce::String resourceName; ///< the embedded resource (ends "_preset"); empty for a user preset
};

/** The "PRESETS" menu: lists factory and user presets, loads one into "rate", "wave" and "depth",
    resets them to their defaults, saves the current values as a user preset through a name dialog
    and deletes user presets after a confirmation. [message thread] */
class PresetBrowser
{
public:
    /** The save dialog: a veil over the editor with a card holding a name field and two buttons. */
    class NameDialog : public juce::Component
    {
    public:
        NameDialog(juce::Component& parent,
                   const juce::String& initialName,
                   std::function<void(juce::String)> onSave,
                   std::function<void()> onCancel);
        ~NameDialog() override;

        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::Label titleLabel;
        juce::TextEditor nameEditor;
        juce::TextButton saveButton;
        juce::TextButton cancelButton;
        std::function<void(juce::String)> onSave;
        std::function<void()> onCancel;
    };

    /** userFolder: where user presets live, normally userPresetFolderFor(). */
    PresetBrowser(ZorvekProcessor& processor, juce::File userFolder);
    ~PresetBrowser();

    /** The shared user preset folder: "Zorvek/Presets" in the user's configuration folder
     * (userConfigFolder). */
    static juce::File defaultUserPresetFolder();

    /** Builds the preset menu afresh and shows it asynchronously at target. */
    void showMenu(juce::Component* target);
    /** Acts on a menu result id (0 = dismissed). */
    void handleMenuResult(int id, juce::Component* target);

    /** The embedded presets, sorted naturally by name. */
    static std::vector<PresetInfo> getFactoryPresets();
    /** The ".preset" files directly in the user folder, sorted naturally by name. A file is read
        again only when its size or modification time changed since the last listing; one that
        cannot be read, or is refused as too large or malformed, is left out. */
    std::vector<PresetInfo> getUserPresets() const;
    /** The "name" of a preset document; empty on any error. */
    static juce::String readPresetName(const void* data, int numBytes);

    /** Applies a preset's knob values; a preset that cannot be read changes nothing. */
    void loadPreset(const PresetInfo& preset);
    /** Writes the current knob values as a user preset named name. */
    void savePreset(const juce::String& name);
    /** Hides, detaches and deletes the save dialog. */
    void closeNameDialog();
    /** Asks, then deletes a user preset's file. */
    void confirmAndDeleteUserPreset(const PresetInfo& preset);

    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    NameDialog* getNameDialog() const noexcept { return nameDialog.get(); }

    /** Opens the save dialog over target's parent unless one is open. */
    void showSaveDialog(juce::Component* target);

private:
    /** What the last listing learnt of one file; no name when the file was left out. */
    struct ListedFile
    {
        juce::int64 size = 0;
        juce::Time modified;
        std::optional<juce::String> name;
    };

    /** Runs f later on the message thread unless this browser is gone by then. */
    void postIfAlive(std::function<void(PresetBrowser&)> f);
    /** A user preset file's bytes (readPresetFile); a refusal leaves a line in the log. */
    std::optional<std::string> readUserPresetFile(const juce::File& file) const;
    /** Leaves a line in the log about a user preset file that was ignored, and why. */
    void noteIgnoredFile(const juce::File& file, const juce::String& why) const;

    std::unique_ptr<NameDialog> nameDialog;
    ZorvekProcessor& processor;
    juce::File userPresetFolder;
    juce::String currentPresetName;
    std::shared_ptr<PresetBrowser*> self;
    /** The last listing, by full path. */
    mutable std::map<juce::String, ListedFile> listedFiles;

    JUCE_DECLARE_NON_COPYABLE(PresetBrowser)
};
} // namespace zorvek
