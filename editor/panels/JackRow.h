#pragma once

#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"

#include <array>
#include <map>

class NodeBase;
class PlexionAudioProcessor;
class PXAudioParameterFloat;
class KRStateButton;

// Three modulation inputs across the top of a three-slot panel, each driving
// one knob: their layout, their links to the unit's jack records, the
// highlight search of cable drags and the modulation shown on the knobs.
class JackRow
{
public:
    // Jacks in the order of the unit's "io" children.
    JackRow (std::array<KRJack*, 3> jacks, std::array<KRLabel*, 3> labels, std::array<KRKnob*, 3> knobs);

    // Places the row on a panel of the given width (middle jack centred).
    void layout (int panelWidth);
    // Under the callback lock: links every jack to its record by position.
    void link (NodeBase& node, PlexionAudioProcessor& processor);

    KRJack* findJackAt (KRJack* dragged, juce::Point<int> panelPosition, bool released);
    void clearHighlights();
    void disconnectAll();

    // Modulation: a patched input shows its cable's signal on its knob.
    // show returns whether the display timer must run.
    bool show (KRJack& input);
    bool hide (KRJack& input);
    void update();
    void clear();

    const std::array<KRJack*, 3>& getJacks() const noexcept { return jacks; }
    KRKnob* knobFor (const KRJack& jack) const;

private:
    std::array<KRJack*, 3> jacks;
    std::array<KRLabel*, 3> labels;
    std::array<KRKnob*, 3> knobs;
    std::map<const KRJack*, KRKnob*> modulated;
};

// The host parameter of one of a unit's parameters, by name, or null.
PXAudioParameterFloat* findHostParameter (NodeBase& node, PlexionAudioProcessor& processor, const juce::String& name);

// Panel value texts: v x 100 rounded half away from zero, then "%"; and
// where v stands in its range, in percent.
juce::String percentText (float v);
juce::String rangePercentText (float v, float min, float max);
