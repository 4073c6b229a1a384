/*
 * Implements the scope base. Binding shows the unit's signal feed on the monitor and starts the
 * meter timer, each meter tick advances the monitor, and unbinding clears the feed before the base
 * unbinds and the timer stops. The two helpers give subclasses one caption colour and an 8 px gap.
 */
#include "editor/panels/ScopePanel.h"

#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"
#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"
#include "kit/KRKnob.h"
#include "kit/KRLabel.h"

namespace
{
const juce::Colour captionColour (0xfff0f0f0);
} // namespace

ScopePanel::ScopePanel (Board& owner, const char* kindName) : PXPanel (owner, kindName) {}

void ScopePanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    // A null unit neither changes the monitor's feed nor starts the timer.
    if (unit == nullptr)
        return;

    monitor.getVisualizer().showFeed (unit->getSignalFeed());
    startMeterTimer();
}

void ScopePanel::unbindFromNode()
{
    // The feed is cleared before the base unbinds.
    monitor.getVisualizer().showFeed (nullptr);
    PXPanel::unbindFromNode();
    stopMeterTimer();
}

void ScopePanel::refreshMeters() { monitor.tick(); }

void ScopePanel::addCaptionedKnob (KRKnob& knob, KRLabel& caption, const ParameterDeclaration& parameter, const char* text)
{
    addAndMakeVisible (knob);
    knob.setName (text);
    addKnob (knob, parameter);
    panels::setUpKnobLabel (knob, caption, text, layout::scopeKnobCaptionHeight, captionColour, 8.0f);
    addAndMakeVisible (caption);
}

void ScopePanel::addCaption (KRLabel& caption, const char* text, float height)
{
    caption.setup (text, height, captionColour, 8.0f, juce::Justification::centred);
    addAndMakeVisible (caption);
}
