#include "editor/panels/PanelSupport.h"

#include "engine/NodeBase.h"
#include "engine/NodeIO.h"
#include "engine/NodeState.h"
#include "engine/PlexionAudioProcessor.h"
#include "kit/KRDrawableButton.h"
#include "kit/KRJack.h" // KRKnob keeps a safe pointer to its modulation jack
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRStateButton.h"

namespace panels
{
PXAudioParameterFloat* hostParameterFor (NodeBase& unit, const juce::Identifier& parameterName)
{
    // NodeBase checks the child's "p_id" against the processor's list.
    const auto params = unit.getState().getChildWithName (StateKeys::params);
    const int index = params.indexOf (params.getChildWithName (parameterName));
    return index < 0 ? nullptr : unit.getHostParameter (index);
}

NodeIO* jackRecordAt (PlexionAudioProcessor& processor, NodeBase& unit, int index)
{
    const auto entry = unit.getState().getChildWithName (StateKeys::io).getChild (index);
    if (!entry.isValid())
        return nullptr;
    return processor.findJack (entry[StateKeys::iId].toString());
}

void bind (KRKnob& knob, NodeBase& unit, const juce::Identifier& parameterName)
{
    if (auto* p = hostParameterFor (unit, parameterName))
        knob.attachToParameter (*p);
}

void bind (KRStateButton& button, NodeBase& unit, const juce::Identifier& parameterName)
{
    if (auto* p = hostParameterFor (unit, parameterName))
        button.attachToParameter (*p, false);
}

void bind (KRDrawableButton& button, NodeBase& unit, const juce::Identifier& parameterName)
{
    if (auto* p = hostParameterFor (unit, parameterName))
        button.attachToParameter (*p);
}

void setUpKnobLabel (KRKnob& knob, KRLabel& label, const juce::String& text, float fontHeight, juce::Colour colour, float gap)
{
    label.setup (text, fontHeight, colour, gap, juce::Justification::centred);
    knob.attachLabel (label);
}
juce::PopupMenu::Options menuOptionsAtPointer()
{
    // A one-pixel target below the pointer: a popup menu that opens under the
    // pointer takes the release of a press held longer than a quarter of a
    // second for a pick of the item under it.
    const auto pointer = juce::Desktop::getMousePosition();
    return juce::PopupMenu::Options().withTargetScreenArea ({pointer.x, pointer.y, 1, 1});
}
} // namespace panels
