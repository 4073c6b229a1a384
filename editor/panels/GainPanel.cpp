/*
 * Builds the Gain panel: pan and gain knobs each bound to a parameter and fed by a named
 * modulation jack, the invert button bound to its parameter, and a horizontal level meter. Binding
 * keeps a GainNode pointer and starts the meter timer. Unbinding and destruction stop that timer,
 * and refreshMeters copies the unit's RMS levels into the meter.
 */
#include "editor/panels/GainPanel.h"

#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"
#include "engine/NodeIO.h"
#include "units/audio/GainNode.h"

using panels::toInt;

namespace
{
const juce::Colour labelColour (0xfff0f0f0);
} // namespace

GainPanel::GainPanel (Board& owner) : PXPanel (owner, GainNode::kindName)
{
    // Every child is made visible up front; the rest of the constructor only names, captions,
    // binds and wires them.
    for (auto* c :
         std::initializer_list<juce::Component*> {&panKnob, &panJack, &gainKnob, &gainJack, &panJackLabel, &gainJackLabel,
                                                  &panKnobLabel, &gainKnobLabel, &invertLabel, &invertButton, &meter})
        addAndMakeVisible (c);

    panJack.setName ("pan_cv");
    gainJack.setName ("gain_cv");
    panJackLabel.setup ("pan", layout::leverCaptionHeight, labelColour, 8.0f, juce::Justification::centred);
    gainJackLabel.setup ("gain", layout::leverCaptionHeight, labelColour, 8.0f, juce::Justification::centred);
    invertLabel.setup ("invert", layout::leverCaptionHeight, juce::Colour (0xffebebeb), 8.0f, juce::Justification::centred);

    // Pan takes style 2 and gain style 1; each knob is named from its parameter spec, so its
    // caption matches the parameter's name.
    for (auto [knob, label, parameter, style] :
         {std::tuple {&panKnob, &panKnobLabel, GainNode::pan, 2}, std::tuple {&gainKnob, &gainKnobLabel, GainNode::gain, 1}})
    {
        const auto& spec = GainNode::parameter (parameter);
        knob->setName (spec.name);
        knob->setStyle (style);
        knob->setModulationDepth (1.0f);
        addKnob (*knob, spec);
        panels::setUpKnobLabel (*knob, *label, spec.name, layout::knobCaptionHeight, labelColour, 8.0f);
    }
    addButton (invertButton, GainNode::parameter (GainNode::invert));
    panKnob.setModulationSource (&panJack);
    gainKnob.setModulationSource (&gainJack);

    meter.setVertical (false);
    setJacks ({&panJack, &gainJack});
    addModulationInput (panJack, panKnob);
    addModulationInput (gainJack, gainKnob);
}

GainPanel::~GainPanel()
{
    // Done in the destructor body, while every member still exists.
    panJack.setListener (nullptr);
    gainJack.setListener (nullptr);
    stopMeterTimer();
}

void GainPanel::resized()
{
    const int a = getWidth() / 2;
    // Jack captions are 41 pixels wide, start about 4.9 pixels left of their jack and overlap its
    // bottom by about 3.7.
    const auto placeJackLabel = [] (KRJack& jack, KRLabel& label)
    { label.setBounds (toInt (jack.getX() - 4.906667), toInt (jack.getBottom() - 3.68), 41, 17); };

    panJack.setBounds (toInt (a - 32 - 9.813333), 14, 32, 32);
    placeJackLabel (panJack, panJackLabel);
    gainJack.setBounds (toInt (a + 9.813333), panJack.getY(), 32, 32);
    placeJackLabel (gainJack, gainJackLabel);
    // The column runs top to bottom: each control's y comes from the caption above it, so these
    // calls cannot be reordered.
    panKnob.setBounds (a - 32, toInt (gainJackLabel.getBottom() + 9.813333), 64, 64);
    gainKnob.setBounds (panKnob.getX(), panKnobLabel.getBottom(), 64, 64);
    invertButton.setBounds (a - 12, toInt (gainKnobLabel.getBottom() + 9.813333), 24, 24);
    invertLabel.setBounds (toInt (invertButton.getX() - 14.72), toInt (invertButton.getBottom() - 2.453333), 53, 15);
    meter.setBounds (a - 50, 290, 100, 18);
}

void GainPanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    gainUnit = dynamic_cast<GainNode*> (unit);
    // The timer starts for any non-null unit, even when it is not a GainNode; gainUnit is then
    // null and refreshMeters returns early.
    if (unit != nullptr)
        startMeterTimer();
}

void GainPanel::unbindFromNode()
{
    PXPanel::unbindFromNode();
    stopMeterTimer();
}

void GainPanel::refreshMeters()
{
    if (gainUnit == nullptr)
        return;
    // A unit with one channel sends -100 as the second level and true as the third argument; with
    // two or more channels, only channels 0 and 1 are shown.
    if (gainUnit->getNumChannels() < 2)
        meter.setLevels (gainUnit->getRmsLevel (0), -100.0f, true, true);
    else
    {
        const float right = gainUnit->getRmsLevel (1);
        meter.setLevels (gainUnit->getRmsLevel (0), right, false, true);
    }
}
