#pragma once

#include "editor/EditorFixture.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"
#include "kit/KRSignalMonitor.h"
#include "kit/KRStateButton.h"
#include "kit/KitTestSupport.h"

#include <vector>

namespace paneltest
{
// The panel's direct children of one widget type, in the order they were added.
template <typename Widget> std::vector<Widget*> childrenOf (juce::Component& panel)
{
    std::vector<Widget*> found;
    for (auto* child : panel.getChildren())
        if (auto* w = dynamic_cast<Widget*> (child))
            found.push_back (w);
    return found;
}

inline KRKnob* knobNamed (juce::Component& panel, const juce::String& name)
{
    for (auto* knob : childrenOf<KRKnob> (panel))
        if (knob->getName() == name)
            return knob;
    return nullptr;
}

// A label that hangs under no knob, by its text.
inline KRLabel* captionNamed (juce::Component& panel, const juce::String& text)
{
    for (auto* label : childrenOf<KRLabel> (panel))
        if (label->getAttachedComponent() == nullptr && label->getText() == text)
            return label;
    return nullptr;
}

// A widget of a panel named as in the layout tables: "knob:<name>", the knob's
// attached caption "caption:<name>", a free label "label:<text>", "jack:<i>",
// "button:<i>" (in the order added) or "monitor".
inline juce::Component* widget (juce::Component& panel, const juce::String& what)
{
    const auto kind = what.upToFirstOccurrenceOf (":", false, false);
    const auto name = what.fromFirstOccurrenceOf (":", false, false);
    auto at = [&name] (auto list) -> juce::Component*
    {
        const int i = name.getIntValue();
        return juce::isPositiveAndBelow (i, (int) list.size()) ? list[(size_t) i] : nullptr;
    };
    if (kind == "knob")
        return knobNamed (panel, name);
    if (kind == "caption")
        if (auto* knob = knobNamed (panel, name))
            return knob->getLabel();
    if (kind == "label")
        return captionNamed (panel, name);
    if (kind == "jack")
        return at (childrenOf<KRJack> (panel));
    if (kind == "button")
        return at (childrenOf<KRStateButton> (panel));
    if (kind == "monitor")
        return at (childrenOf<KRSignalMonitor> (panel));
    return nullptr;
}

// The "p_value" of a unit parameter.
inline double unitValue (NodeBase& unit, const juce::String& parameter)
{
    return unit.getStateForSaving().getChildWithName (StateKeys::params).getChildWithName (parameter)[StateKeys::pValue];
}
} // namespace paneltest
