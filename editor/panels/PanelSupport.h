#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KRDrawableButton;
class KRJack;
class KRKnob;
class KRLabel;
class KRStateButton;
class NodeBase;
class NodeIO;
class PXAudioParameterFloat;
class PlexionAudioProcessor;

// Helpers shared by the unit panels: finding what a unit's node tree binds a
// control or a jack to, layout truncation and knob labels.
namespace panels
{
// The host parameter of a unit parameter: entry "p_id" of the processor's
// list, "p_id" taken from the "params" child named after the parameter; null
// when the unit has no such parameter or the id is outside the list.
PXAudioParameterFloat* hostParameterFor (NodeBase& unit, const juce::Identifier& parameterName);

// The jack record of the unit's "io" entry at index (by position), or null.
NodeIO* jackRecordAt (PlexionAudioProcessor& processor, NodeBase& unit, int index);

// Attach a control to its unit parameter; a parameter the unit lacks leaves
// the control unbound (it then ignores the mouse and writes nothing).
void bind (KRKnob& knob, NodeBase& unit, const juce::Identifier& parameterName);
void bind (KRStateButton& button, NodeBase& unit, const juce::Identifier& parameterName);
void bind (KRDrawableButton& button, NodeBase& unit, const juce::Identifier& parameterName);

// Truncation toward zero of a layout formula, as the panel layouts compute
// their positions.
inline int toInt (double v) noexcept { return (int) v; }

// Where a knob's menu opens when a press shows it: at the pointer, with the
// menu's top-left corner one pixel below it (above it near the bottom of the
// screen). The pointer is then over no item, so the release that ends the
// opening press neither picks an item nor closes the menu, however long the
// button was held; a drag from the press onto an item and a release there
// still picks it.
juce::PopupMenu::Options menuOptionsAtPointer();

// Sets a knob's label up (centred) and attaches it under the knob.
void setUpKnobLabel (KRKnob& knob, KRLabel& label, const juce::String& text, float fontHeight, juce::Colour colour, float gap);
} // namespace panels
