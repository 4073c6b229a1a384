#pragma once

#include "EditorFixture.h"
#include "editor/PatchSurface.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"

#include <vector>

// The direct child of a component with a name and a type, or null.
template <typename Widget = juce::Component> Widget* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            if (auto* w = dynamic_cast<Widget*> (c))
                return w;
    return nullptr;
}

// The labels of a component that show a text, in child order.
inline std::vector<KRLabel*> labelsShowing (juce::Component& parent, const juce::String& text)
{
    std::vector<KRLabel*> result;
    for (auto* c : parent.getChildren())
        if (auto* label = dynamic_cast<KRLabel*> (c); label != nullptr && label->getText() == text)
            result.push_back (label);
    return result;
}

// An editor without a display, with helpers to pull cables between the jacks
// of its panels as the jack widgets' mouse handlers do.
struct PatchingFixture : EditorFixture
{
    PatchSurface& surface() { return board().getPatchSurface(); }

    // Waits until the board has rebuilt its panels after the last change,
    // then runs the message loop until the condition holds.
    bool settleUntil (const std::function<bool()>& condition)
    {
        settle();
        return dispatchUntil (condition);
    }

    KRJack& jack (int slot, const juce::String& name)
    {
        auto* panel = panelAt (slot);
        auto* j = panel != nullptr ? childNamed<KRJack> (*panel, name) : nullptr;
        jassert (j != nullptr);
        return *j;
    }

    juce::Point<int> boardCentreOf (juce::Component& c) { return board().getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    // Presses on a jack, drags to a board position and releases there unless
    // told not to.
    void dragFrom (KRJack& from, juce::Point<int> boardTarget, bool release = true)
    {
        from.mouseDown (mouseEventAt (from, {16, 16}));
        const auto local = from.getLocalPoint (&board(), boardTarget);
        from.mouseDrag (mouseEventAt (from, local, juce::ModifierKeys::leftButtonModifier, true));
        if (release)
            from.mouseUp (mouseEventAt (from, local, juce::ModifierKeys::leftButtonModifier, true));
    }

    void patch (KRJack& from, KRJack& to) { dragFrom (from, boardCentreOf (to)); }

    // A point of the board's background, away from every panel.
    juce::Point<int> background() { return {600, 720}; }

    juce::String connectedTo (int slot, const juce::String& jackName)
    {
        auto* unit = processor.getNodeInSlot (slot);
        return unit->getState().getChildWithName (StateKeys::io).getChildWithName (jackName)[StateKeys::iConnectedTo].toString();
    }
};
