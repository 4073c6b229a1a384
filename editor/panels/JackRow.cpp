#include "editor/panels/JackRow.h"

#include "engine/NodeState.h"
#include "engine/PlexionAudioProcessor.h"

namespace
{
int at (double v) { return (int) v; }
} // namespace

JackRow::JackRow (std::array<KRJack*, 3> j, std::array<KRLabel*, 3> l, std::array<KRKnob*, 3> k)
    : jacks (j), labels (l), knobs (k)
{
}

void JackRow::layout (int panelWidth)
{
    auto& middle = *jacks[1];
    middle.setBounds (panelWidth / 2 - 16, 13, 32, 32);
    labels[1]->setBounds (at (middle.getX() - 14.72), at (middle.getBottom() - 4.906667), 61, 17);
    jacks[0]->setBounds (at (middle.getX() - 32 - 34.346667), middle.getY(), 32, 32);
    jacks[2]->setBounds (at (middle.getRight() + 34.346667), middle.getY(), 32, 32);
    for (int i : {0, 2})
        labels[(size_t) i]->setBounds (at (jacks[(size_t) i]->getX() - 14.106667), at (jacks[(size_t) i]->getBottom() - 4.906667),
                                       60, 17);
}

void JackRow::link (NodeBase& node, PlexionAudioProcessor& processor)
{
    const auto io = node.getState().getChildWithName (StateKeys::io);
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        const auto id = io.getChild ((int) i)[StateKeys::iId].toString();
        jacks[i]->setNodeIO (id.isEmpty() ? nullptr : processor.findJack (id));
    }
}

KRJack* JackRow::findJackAt (KRJack* dragged, juce::Point<int> position, bool released)
{
    KRJack* found = nullptr;
    for (auto* jack : jacks)
        if (dragged != nullptr && jack->highlightIfCompatible (*dragged, jack->getBounds().contains (position)))
            found = jack;
    if (released)
        clearHighlights();
    return found;
}

void JackRow::clearHighlights()
{
    for (auto* jack : jacks)
        jack->clearHighlight();
}

void JackRow::disconnectAll()
{
    for (auto* jack : jacks)
        if (auto* record = jack->getNodeIO(); record != nullptr && record->getConnected() != nullptr)
            record->disconnect();
}

KRKnob* JackRow::knobFor (const KRJack& jack) const
{
    for (size_t i = 0; i < jacks.size(); ++i)
        if (jacks[i] == &jack)
            return knobs[i];
    return nullptr;
}

bool JackRow::show (KRJack& input)
{
    auto* knob = knobFor (input);
    if (knob == nullptr)
        return !modulated.empty();
    knob->setModulationSource (&input);
    modulated[&input] = knob;
    return true;
}

bool JackRow::hide (KRJack& input)
{
    if (const auto found = modulated.find (&input); found != modulated.end())
    {
        found->second->setModulationSource (nullptr);
        found->second->clearModulation();
        modulated.erase (found);
    }
    return !modulated.empty();
}

void JackRow::update()
{
    for (auto& [jack, knob] : modulated)
        knob->updateModulation();
}

void JackRow::clear()
{
    for (auto& [jack, knob] : modulated)
    {
        knob->setModulationSource (nullptr);
        knob->clearModulation();
    }
    modulated.clear();
}

PXAudioParameterFloat* findHostParameter (NodeBase& node, PlexionAudioProcessor& processor, const juce::String& name)
{
    const auto child = node.getState().getChildWithName (StateKeys::params).getChildWithName (name);
    if (!child.isValid())
        return nullptr;
    const int id = child[StateKeys::pId];
    return id >= 0 ? processor.getHostParameter (id) : nullptr;
}

juce::String percentText (float v) { return juce::String ((int) std::round (v * 100.0f)) + "%"; }

juce::String rangePercentText (float v, float min, float max)
{
    return juce::String (max > min ? (int) std::round (((v - min) * 100.0f) / (max - min)) : 0) + "%";
}
