/*
 * Drives the PRESETS popup: each time it opens, the factory list is rebuilt from embedded
 * resources whose names end in "_preset" and the user list from ".preset" files in the user
 * folder, both sorted naturally by name. Menu ids come in blocks of 1000 per action, and
 * handleMenuResult rebuilds the chosen list and indexes it by the id's offset from the block's
 * base. Loading, resetting and saving go through the processor's parameter tree and notify the
 * host. Callbacks that may run after the browser is gone hold a weak handle to the self pointer
 * and check it first.
 */
#include "editor/PresetBrowser.h"

#include "editor/OverlayStyle.h"
#include "editor/PresetFile.h"
#include "processor/ZorvekProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/storage/AtomicFileWriter.h"
#include "processor/storage/UserConfigFolder.h"

#include <BinaryData.h>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace zorvek
{
namespace
{
// The disabled title row; its id falls in none of the blocks handleMenuResult acts on.
constexpr int headerItemId = 65535;
// Factory entry i gets 1000 + i, user entry i gets 2000 + i and its delete item 4000 + i: user
// preset 3 is 2003 to load and 4003 to delete.
constexpr int factoryBaseId = 1000;
constexpr int userBaseId = 2000;
constexpr int saveId = 3000;
constexpr int deleteBaseId = 4000;
constexpr int noUserPresetsId = 4093;
constexpr int noPresetsId = 4094;
constexpr int defaultId = 4500;
constexpr int nameCardHeight = 112;
// The knobs a preset stores; Default resets and Save writes exactly these three.
const char* const knobIds[] = {ParameterIds::rate, ParameterIds::wave, ParameterIds::depth};

bool naturalLess(const juce::String& a, const juce::String& b)
{
    // Case-sensitive natural order: runs of digits compare by value, so "Pad 2" sorts before "Pad
    // 10".
    return a.compareNatural(b, true) < 0;
}

/** The browser behind a handle taken from its self pointer, or nullptr once it is gone. */
PresetBrowser* aliveBrowser(const std::weak_ptr<PresetBrowser*>& handle)
{
    // lock gives null once the shared pointer is freed with the browser; the pointee is null once
    // the destructor has run.
    const auto alive = handle.lock();
    return alive != nullptr ? *alive : nullptr;
}

void setNotifyingHost(juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    if (auto* parameter = tree.getParameter(id))
        parameter->setValueNotifyingHost(value);
}
} // namespace

// self is created here holding this; callbacks get only weak copies of it, never the raw pointer.
PresetBrowser::PresetBrowser(ZorvekProcessor& processorToUse, juce::File userFolder)
    : processor(processorToUse)
    , userPresetFolder(std::move(userFolder))
    , self(std::make_shared<PresetBrowser*>(this))
{}

PresetBrowser::~PresetBrowser()
{
    *self = nullptr;
}

juce::File PresetBrowser::defaultUserPresetFolder()
{
    return userConfigFolder().getChildFile("Zorvek").getChildFile("Presets");
}

void PresetBrowser::postIfAlive(std::function<void(PresetBrowser&)> f)
{
    // The weak handle is checked when the queued call runs, not when it is posted.
    juce::MessageManager::callAsync([weak = std::weak_ptr<PresetBrowser*>(self), f = std::move(f)] {
        if (auto* browser = aliveBrowser(weak))
            f(*browser);
    });
}

std::vector<PresetInfo> PresetBrowser::getFactoryPresets()
{
    std::vector<std::pair<juce::String, juce::String>> named;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String resourceName(BinaryData::namedResourceList[i]);
        // Only resources named with the "_preset" suffix are presets; other embedded data is
        // skipped.
        if (!resourceName.endsWith("_preset"))
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        // A resource whose name cannot be read is still listed, under an empty name.
        named.emplace_back(readPresetName(data, size), resourceName);
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return naturalLess(a.first, b.first);
    });

    std::vector<PresetInfo> presets;
    for (auto& [name, resourceName] : named)
        presets.push_back({name, true, {}, resourceName});
    return presets;
}

std::vector<PresetInfo> PresetBrowser::getUserPresets() const
{
    std::vector<PresetInfo> presets;
    std::map<juce::String, ListedFile> listing;
    if (userPresetFolder.isDirectory())
    {
        for (const auto& file :
             userPresetFolder.findChildFiles(juce::File::findFiles, false, "*.preset"))
        {
            const auto path = file.getFullPathName();
            ListedFile now{file.getSize(), file.getLastModificationTime(), std::nullopt};
            const auto known = listedFiles.find(path);
            // Same path, size and modification time as last time: the cached result is reused,
            // including a left-out verdict, so an unchanged bad file is neither reread nor logged
            // again.
            if (known != listedFiles.end() && known->second.size == now.size
                && known->second.modified == now.modified)
                now.name = known->second.name;
            else if (const auto bytes = readUserPresetFile(file))
            {
                juce::String whyNot;
                // A readable file always gets a name here, empty when the document is refused or
                // has no string "name"; a refusal is logged.
                now.name = zorvek::readPresetName(bytes->data(), bytes->size(), &whyNot);
                if (whyNot.isNotEmpty())
                    noteIgnoredFile(file, whyNot);
            }

            // Only unreadable files reach this with no name. An empty name falls back to the file
            // name, so "Warm Pad.preset" lists as "Warm Pad".
            if (now.name)
                presets.push_back(
                    {now.name->isNotEmpty() ? *now.name : file.getFileNameWithoutExtension(),
                     false,
                     file,
                     {}});
            listing.emplace(path, std::move(now));
        }
    }
    listedFiles = std::move(listing);

    std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
        return naturalLess(a.name, b.name);
    });
    return presets;
}

std::optional<std::string> PresetBrowser::readUserPresetFile(const juce::File& file) const
{
    juce::String whyNot;
    auto bytes = readPresetFile(file, whyNot);
    if (!bytes)
        noteIgnoredFile(file, whyNot);
    return bytes;
}

void PresetBrowser::noteIgnoredFile(const juce::File& file, const juce::String& why) const
{
    processor.noteIgnoredInput("user preset file \"" + file.getFileName() + "\"", why);
}

juce::String PresetBrowser::readPresetName(const void* data, int numBytes)
{
    // Also keeps a negative size from becoming a huge std::size_t in the cast below.
    if (numBytes <= 0)
        return {};
    return zorvek::readPresetName(static_cast<const char*>(data),
                                  static_cast<std::size_t>(numBytes));
}

void PresetBrowser::showMenu(juce::Component* target)
{
    const auto factories = getFactoryPresets();
    const auto users = getUserPresets();

    juce::PopupMenu menu;
    menu.addItem(headerItemId,
                 currentPresetName.isEmpty() ? juce::String("No preset selected")
                                             : "Preset: " + currentPresetName,
                 false);
    menu.addSeparator();

    if (!factories.empty())
    {
        juce::PopupMenu factoryMenu;
        for (size_t i = 0; i < factories.size(); ++i)
            factoryMenu.addItem(factoryBaseId + static_cast<int>(i), factories[i].name);
        menu.addSubMenu("Factory", factoryMenu);
    }

    juce::PopupMenu userMenu;
    for (size_t i = 0; i < users.size(); ++i)
        userMenu.addItem(userBaseId + static_cast<int>(i), users[i].name);
    if (users.empty())
        userMenu.addItem(noUserPresetsId, "(no user presets yet -- Save Preset)", false);
    menu.addSubMenu("User", userMenu);

    if (factories.empty() && users.empty())
        menu.addItem(noPresetsId, "No presets available yet", false);

    menu.addSeparator();
    menu.addItem(defaultId, "Default");
    menu.addItem(saveId, "Save Preset");

    // Built from the same sorted list as the User submenu, so delete item i and user item i name
    // the same preset.
    if (!users.empty())
    {
        juce::PopupMenu deleteMenu;
        for (size_t i = 0; i < users.size(); ++i)
            deleteMenu.addItem(deleteBaseId + static_cast<int>(i), users[i].name);
        menu.addSubMenu("Delete User Preset...", deleteMenu);
    }

    // The menu returns later; if target is deleted by then, the SafePointer yields null and
    // showSaveDialog does nothing.
    juce::Component::SafePointer<juce::Component> safeTarget(target);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(target),
                       [weak = std::weak_ptr<PresetBrowser*>(self), safeTarget](int id) {
                           if (auto* browser = aliveBrowser(weak))
                               browser->handleMenuResult(id, safeTarget.getComponent());
                       });
}

void PresetBrowser::handleMenuResult(int id, juce::Component* target)
{
    // Null for an offset outside the rebuilt list, e.g. when files vanished while the menu was
    // open.
    auto pick = [](const std::vector<PresetInfo>& list, int index) -> const PresetInfo* {
        return index >= 0 && index < static_cast<int>(list.size())
                   ? &list[static_cast<size_t>(index)]
                   : nullptr;
    };

    // Checked before the delete block: 4500 is also deleteBaseId + 500 and would otherwise be read
    // as a delete.
    if (id == defaultId)
    {
        for (const char* knob : knobIds)
            if (auto* parameter = processor.apvts.getParameter(knob))
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
        currentPresetName.clear();
    }
    else if (id >= factoryBaseId && id < factoryBaseId + 1000)
    {
        // Rebuilt with the same sort as when the menu was built, so the offset picks the same
        // entry while the list is unchanged.
        const auto factories = getFactoryPresets();
        if (const auto* preset = pick(factories, id - factoryBaseId))
            loadPreset(*preset);
    }
    else if (id >= userBaseId && id < userBaseId + 1000)
    {
        const auto users = getUserPresets();
        if (const auto* preset = pick(users, id - userBaseId))
            loadPreset(*preset);
    }
    else if (id == saveId)
    {
        showSaveDialog(target);
    }
    else if (id >= deleteBaseId && id < deleteBaseId + 1000)
    {
        const auto users = getUserPresets();
        if (const auto* preset = pick(users, id - deleteBaseId))
            confirmAndDeleteUserPreset(*preset);
    }
}

void PresetBrowser::loadPreset(const PresetInfo& preset)
{
    std::optional<PresetValues> values;
    if (preset.isFactory)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource(preset.resourceName.toRawUTF8(), size);
        // An absent or empty resource leaves values empty, and the knobs unchanged.
        if (size > 0)
            values = readPresetValues(data, static_cast<std::size_t>(size));
    }
    else if (preset.file != juce::File() && preset.file.existsAsFile())
    {
        if (const auto bytes = readUserPresetFile(preset.file))
        {
            juce::String whyNot;
            values = readPresetValues(bytes->data(), bytes->size(), &whyNot);
            if (whyNot.isNotEmpty())
                noteIgnoredFile(preset.file, whyNot);
        }
    }
    if (!values)
        return;

    auto& tree = processor.apvts;
    // rate and depth are always set: the reader fills 0.5 for a missing member.
    setNotifyingHost(tree, ParameterIds::rate, values->rate);
    // A preset without "wave" sets the parameter's own default, not 0.5.
    if (auto* waveParameter = tree.getParameter(ParameterIds::wave))
        waveParameter->setValueNotifyingHost(
            values->wave.value_or(waveParameter->getDefaultValue()));
    setNotifyingHost(tree, ParameterIds::depth, values->depth);
    currentPresetName = preset.name;
}

void PresetBrowser::showSaveDialog(juce::Component* target)
{
    if (target == nullptr || target->getParentComponent() == nullptr || nameDialog != nullptr)
        return;

    nameDialog = std::make_unique<NameDialog>(
        *target->getParentComponent(),
        currentPresetName,
        [this](juce::String name) {
            // Closing is posted: deleting the dialog here would destroy it inside its own button's
            // onClick.
            savePreset(name);
            postIfAlive([](PresetBrowser& browser) { browser.closeNameDialog(); });
        },
        [this] { postIfAlive([](PresetBrowser& browser) { browser.closeNameDialog(); }); });
}

void PresetBrowser::savePreset(const juce::String& typedName)
{
    auto name = typedName.trim();
    // e.g. "   " trims to empty and is saved as "Untitled Preset".
    if (name.isEmpty())
        name = "Untitled Preset";

    userPresetFolder.createDirectory();
    // Characters illegal in file names are dropped from the file name only: "Pad: Warm" is written
    // to "Pad Warm.preset" while the document keeps "Pad: Warm". A name mapping to an existing
    // file replaces it.
    const auto target =
        userPresetFolder.getChildFile(juce::File::createLegalFileName(name) + ".preset");

    nlohmann::json document;
    document["name"] = name.toStdString();
    for (const char* knob : knobIds)
        if (auto* parameter = processor.apvts.getParameter(knob))
            document["params"][knob] = static_cast<double>(parameter->getValue());

    // A unique temporary file renamed over the target: the old preset survives a failed save.
    if (replaceFileAtomically(target, juce::String::fromUTF8(document.dump(2).c_str())))
        currentPresetName = name;
}

void PresetBrowser::closeNameDialog()
{
    if (nameDialog == nullptr)
        return;
    nameDialog->setVisible(false);
    if (auto* parent = nameDialog->getParentComponent())
        parent->removeChildComponent(nameDialog.get());
    nameDialog.reset();
}

void PresetBrowser::confirmAndDeleteUserPreset(const PresetInfo& preset)
{
    if (preset.isFactory)
        return;

    auto options =
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::WarningIcon)
            .withTitle("Delete Preset")
            .withMessage("Delete the user preset \"" + preset.name + "\"? This can't be undone.")
            .withButton("Delete")
            .withButton("Cancel");
    juce::AlertWindow::showAsync(
        options, [weak = std::weak_ptr<PresetBrowser*>(self), preset](int result) {
            auto* browser = aliveBrowser(weak);
            // Only result 1 deletes; any other result, including a closed box, keeps the file.
            if (result != 1 || preset.isFactory || browser == nullptr)
                return;
            // The header name is cleared only when the deleted file's preset was the one shown.
            if (preset.file.deleteFile() && preset.name == browser->currentPresetName)
                browser->currentPresetName.clear();
        });
}

PresetBrowser::NameDialog::NameDialog(juce::Component& parent,
                                      const juce::String& initialName,
                                      std::function<void(juce::String)> saveCallback,
                                      std::function<void()> cancelCallback)
    : onSave(std::move(saveCallback))
    , onCancel(std::move(cancelCallback))
{
    setComponentID("presetNameDialog");
    setAlwaysOnTop(true);

    titleLabel.setText("Save Preset", juce::dontSendNotification);
    titleLabel.setJustificationType(juce::Justification::centred);
    titleLabel.setFont(juce::Font(15.0f, juce::Font::bold));
    addAndMakeVisible(titleLabel);

    nameEditor.setMultiLine(false);
    nameEditor.setText(initialName, true);
    nameEditor.selectAll();
    addAndMakeVisible(nameEditor);

    saveButton.setButtonText("Save");
    saveButton.onClick = [this] {
        if (onSave)
            onSave(nameEditor.getText().trim());
    };
    cancelButton.setButtonText("Cancel");
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible(saveButton);
    addAndMakeVisible(cancelButton);
    leaveKeyboardFocusToTextFields({&saveButton, &cancelButton});

    setBounds(0, 0, parent.getWidth(), parent.getHeight());
    // Added as the parent's child but owned by the browser's unique_ptr, which deletes it.
    parent.addAndMakeVisible(this);
    toFront(true);
    // Brought to front first so the focus lands in the field and typed keys reach it.
    nameEditor.grabKeyboardFocus();
}

PresetBrowser::NameDialog::~NameDialog()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
}

void PresetBrowser::NameDialog::resized()
{
    const auto card = dialogCardBounds(getLocalBounds(), nameCardHeight);
    // e.g. a 400-pixel overlay gives a 320-wide card and a 304-wide inner column starting 8 pixels
    // in.
    const int inner = std::max(card.getWidth() - 16, 0);
    const int x = card.getX() + 8;

    titleLabel.setBounds(x, card.getY() + 10, inner, 24);
    nameEditor.setBounds(x, card.getY() + 28, inner, 28);

    // Save ends at the right edge with Cancel to its left, each 90 wide.
    placeDialogButtons({x, card.getY() + 59, inner, 26}, {{&cancelButton, 90}, {&saveButton, 90}});
}

void PresetBrowser::NameDialog::paint(juce::Graphics& g)
{
    paintDialogCard(g, dialogCardBounds(getLocalBounds(), nameCardHeight));
}
} // namespace zorvek
