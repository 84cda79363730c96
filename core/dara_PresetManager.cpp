#include "dara_PresetManager.h"

#include "dara_NumberText.h"
#include "dara_ParameterFactory.h"
#include "dara_Utf8.h"

#include <dara_Identity.h>
#include <dara_Platform.h>

#include <cmath>
#include <limits>

namespace dara::core
{

namespace
{
    const juce::String companyFolderName { identity::applicationDataFolder };
    const juce::String presetFolderName { "Presets" };
    const juce::String bypassId { ParameterFactory::bypassId };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    // Preset files hold the sound, not the switch the user works with: bypass stays out.
    void removeChildrenWithId (juce::ValueTree& tree, const juce::String& id)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i)[idProperty].toString() == id)
                tree.removeChild (i, nullptr);
    }

    // Text that is not a number reads as 0. So do "nan" and "inf": a non-finite value would
    // reach the signal path and silence the audio for good.
    float readPlainValue (const juce::var& value)
    {
        const auto number = NumberText::read (value);
        if (! std::isfinite (number))
            return 0.0f;

        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        return static_cast<float> (juce::jlimit (-largest, largest, number));
    }

    // Far more than a preset of any plug-in of ours holds; anything larger is no preset.
    constexpr juce::int64 maxPresetFileBytes = 1 << 20;

    // JUCE's XML parser loops for ever on a processing instruction followed by text inside
    // an element, and expands the entities of a document type declaration without limit. A
    // preset file has neither: at most the XML declaration at its start.
    bool hasOnlyPlainMarkup (const juce::String& text)
    {
        const auto trimmed = text.trimStart();
        const auto body = trimmed.startsWith ("<?xml") ? trimmed.fromFirstOccurrenceOf ("?>", false, false) : trimmed;
        return ! body.contains ("<?") && ! body.containsIgnoreCase ("<!DOCTYPE");
    }

    // JUCE's XML parser also walks a file's bytes as UTF-8 and runs past the end of the
    // buffer on bytes that are not: only files that are well-formed UTF-8 (as we write them)
    // and plain markup reach it.
    std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (file.getSize() > maxPresetFileBytes || ! file.loadFileAsData (bytes))
            return {};

        if (! isWellFormedUtf8 (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize()))
            return {};

        const auto text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
        return hasOnlyPlainMarkup (text) ? juce::XmlDocument::parse (text) : nullptr;
    }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterTree, juce::String name,
                              FactoryPresetList presets, StateManager* stateManager)
    : apvts (parameterTree),
      pluginName (std::move (name)),
      factoryPresets (std::move (presets)),
      userEdits (stateManager)
{
    captureBaseline();
}

PresetManager::~PresetManager() = default;

juce::File PresetManager::getUserPresetFolder() const
{
    const auto root = juce::String::fromUTF8 (platform::userApplicationDataFolder().c_str());

    // Without an application-data folder the location would be relative to wherever the host
    // runs: user presets are unavailable rather than scattered.
    if (! juce::File::isAbsolutePath (root))
        return {};

    return juce::File (root).getChildFile (companyFolderName).getChildFile (pluginName).getChildFile (presetFolderName);
}

namespace
{
// Windows opens a device, not a file, for these names, whatever the extension; a preset
// folder moves between machines, so no platform writes them.
bool isReservedDeviceName (const juce::String& legalName)
{
    static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL",
                                             "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                             "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    const auto stem = legalName.upToFirstOccurrenceOf (".", false, false).trimEnd();
    return devices.contains (stem, true);
}
} // namespace

juce::File PresetManager::userPresetFile (const juce::String& name) const
{
    const auto folder = getUserPresetFolder();
    if (folder == juce::File() || isReservedDeviceName (juce::File::createLegalFileName (name)))
        return {};

    // Joined by hand: getChildFile would read a leading "~" as a home folder and leading dots
    // as parent folders, and the file must never land outside the preset folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString()
                           + juce::File::createLegalFileName (name) + fileExtension);

    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::StringArray PresetManager::getFactoryPresetNames() const
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets)
        names.add (preset.name);
    return names;
}

juce::StringArray PresetManager::getUserPresetNames() const
{
    const auto folder = getUserPresetFolder();
    juce::StringArray names;

    if (! folder.isDirectory())
        return names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + fileExtension))
        names.add (file.getFileNameWithoutExtension());

    names.sortNatural();
    return names;
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    auto names = getFactoryPresetNames();
    names.addArray (getUserPresetNames());
    return names;
}

const FactoryPreset* PresetManager::findFactoryPreset (const juce::String& name) const
{
    for (const auto& preset : factoryPresets)
        if (preset.name == name)
            return &preset;
    return nullptr;
}

bool PresetManager::loadPreset (const juce::String& name)
{
    auto targets = defaultTargets();
    if (! findPresetValues (name, targets))
        return false;

    if (userEdits != nullptr)
        userEdits->recordUserEdit ([this, &targets] { apply (targets); });
    else
        apply (targets);

    setCurrentPreset (name);
    return true;
}

bool PresetManager::findPresetValues (const juce::String& name, Targets& targets) const
{
    const auto* preset = findFactoryPreset (name);
    if (preset == nullptr)
        return readUserPreset (name, targets);

    for (const auto& [id, value] : preset->values)
        setTarget (targets, id, value);
    return true;
}

bool PresetManager::readUserPreset (const juce::String& name, Targets& targets) const
{
    const auto file = userPresetFile (name);
    if (! file.existsAsFile())
        return false;

    const auto xml = readPresetXml (file);
    if (xml == nullptr)
        return false;

    const auto preset = juce::ValueTree::fromXml (*xml);
    if (! preset.isValid())
        return false;

    for (const auto& child : preset)
    {
        const auto id = child[idProperty].toString();
        if (id.isNotEmpty() && child.hasProperty (valueProperty))
            setTarget (targets, id, readPlainValue (child[valueProperty]));
    }
    return true;
}

void PresetManager::setTarget (Targets& targets, const juce::String& id, float plainValue) const
{
    // Loading never switches bypass: the user may be comparing presets against the dry sound.
    if (id == bypassId)
        return;

    if (auto* parameter = apvts.getParameter (id))
        targets[parameter] = parameter->convertTo0to1 (plainValue);
}

PresetManager::Targets PresetManager::defaultTargets() const
{
    Targets targets;
    for (auto* parameter : rangedParameters())
        if (parameter->paramID != bypassId)
            targets[parameter] = parameter->getDefaultValue();
    return targets;
}

void PresetManager::apply (const Targets& targets)
{
    // In the processor's order, each parameter once and straight to its final value: the
    // audio thread and the host's automation never see a detour through the defaults.
    for (auto* parameter : rangedParameters())
        if (const auto target = targets.find (parameter); target != targets.end())
            moveParameterAsGesture (*parameter, target->second);
}

bool PresetManager::isTakenByFactoryPreset (const juce::String& name) const
{
    // The file's name is what the list shows, so a name that only differs from a factory
    // preset's in characters that file names drop is taken as well.
    return findFactoryPreset (name) != nullptr
        || findFactoryPreset (juce::File::createLegalFileName (name)) != nullptr;
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto file = userPresetFile (name);

    // A name made only of characters that file names cannot hold would give a file without a
    // name, listed as an empty entry.
    if (file == juce::File() || juce::File::createLegalFileName (name).isEmpty() || isTakenByFactoryPreset (name))
        return false;

    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    auto state = apvts.copyState().createCopy();
    state.removeAllProperties (nullptr); // the host's chunk settings are no part of a preset
    removeChildrenWithId (state, bypassId);

    const auto xml = state.createXml();
    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    currentPresetName = name;
    captureBaseline();
    sendChangeMessage();
    return true;
}

void PresetManager::deletePreset (const juce::String& name)
{
    if (findFactoryPreset (name) != nullptr)
        return;

    if (const auto file = userPresetFile (name); file.existsAsFile())
        file.deleteFile();

    if (currentPresetName == name)
        currentPresetName = {};

    sendChangeMessage();
}

void PresetManager::stepPreset (int delta)
{
    const auto names = getAllPresetNames();
    const int count = names.size();
    if (count == 0)
        return;

    const int current = currentPresetName.isEmpty() ? -1 : names.indexOf (currentPresetName);
    const int target = current < 0 ? 0 : ((current + delta) % count + count) % count;
    loadPreset (names[target]);
}

bool PresetManager::isModified() const
{
    for (auto* parameter : rangedParameters())
    {
        const auto stored = baseline.find (parameter->paramID);
        if (stored != baseline.end() && std::abs (parameter->getValue() - stored->second) > 1.0e-4f)
            return true;
    }

    return false;
}

void PresetManager::setCurrentPreset (const juce::String& name)
{
    currentPresetName = name;
    captureBaseline();
    sendChangeMessage();
}

void PresetManager::captureBaseline()
{
    baseline.clear();
    for (auto* parameter : rangedParameters())
        baseline[parameter->paramID] = parameter->getValue();
}

juce::Array<juce::RangedAudioParameter*> PresetManager::rangedParameters() const
{
    juce::Array<juce::RangedAudioParameter*> ranged;
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged.add (r);
    return ranged;
}

} // namespace dara::core
