// Unit presets: the parameter values of a ".pxp" tree taken onto a unit.

#include "engine/PlexionAudioProcessor.h"
#include "engine/StateReader.h"

using namespace StateKeys;

namespace
{
// The kind a file names, as a title may show it: printable, at most 64
// characters. The reader has checked the name's UTF-8.
juce::String printableKind (const juce::String& type)
{
    juce::String shown;
    for (auto p = type.getCharPointer(); !p.isEmpty() && shown.length() < 64;)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && c != 0x7f)
            shown += c;
    return shown;
}
} // namespace

juce::String PlexionAudioProcessor::unitPresetRefusal (const juce::ValueTree& preset)
{
    const auto kind = preset.isValid() ? printableKind (preset.getType().toString()) : juce::String();
    if (kind.isEmpty())
        return "This file is not a unit preset.";
    return "This is a preset for " + kind + " module, not for this one.";
}

juce::Result PlexionAudioProcessor::loadUnitPreset (NodeBase& unit, const juce::ValueTree& preset)
{
    if (!preset.isValid() || preset.getType().toString() != unit.getName())
        return juce::Result::fail (unitPresetRefusal (preset));

    const BoardChange changing (*this);
    const BoardLock lock (*this);

    // The tree takes the values stored by parameter changes first, so that the
    // rebinding below does not write them over the loaded ones. A kind without
    // parameters (Dispatcher) has no "params" child: its preset has none
    // either, and there are no values to take.
    auto ownParams = unit.getStateForSaving().getChildWithName (params);
    const auto loadedParams = preset.getChildWithName (params);
    if (loadedParams.getNumChildren() != ownParams.getNumChildren())
        return juce::Result::fail ("This preset does not fit this module.");
    for (int i = 0; i < ownParams.getNumChildren(); ++i)
        if (ownParams.getChild (i).getType() != loadedParams.getChild (i).getType())
            return juce::Result::fail ("This preset does not fit this module.");

    // Only the values are taken: the unit keeps its slot, its jack ids and
    // cables, its ranges and its host parameters.
    for (int i = 0; i < ownParams.getNumChildren(); ++i)
    {
        // As in a stored state: a finite value clamped to the range, the
        // default for anything else.
        auto own = ownParams.getChild (i);
        const auto limited = StateReader::parameterValue (loadedParams.getChild (i)[pValue], own);
        own.setProperty (pValue, limited, nullptr);
        if (unit.getFirstHostParameter() < 0)
        {
            unit.setParameterValue (i, (float) limited);
            unit.markParameterChanged (i);
        }
    }

    // Rebinding from the same first index hands every value to its host
    // parameter; the unit takes them at once, the knobs and the host hear of
    // them from the message thread, once the change has let go of its locks.
    if (unit.getFirstHostParameter() >= 0)
    {
        unit.bindHostParameters (unit.getFirstHostParameter());
        unit.takeBoundValues();
    }
    return juce::Result::ok();
}
