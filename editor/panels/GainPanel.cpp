#include "editor/panels/GainPanel.h"

#include "editor/panels/ValueText.h"

#include "editor/Board.h"
#include "editor/panels/PanelSupport.h"
#include "engine/NodeIO.h"
#include "units/audio/GainNode.h"

using panels::toInt;

namespace
{
const juce::Colour labelColour (0xfff0f0f0);
} // namespace

GainPanel::GainPanel (Board& owner) : PXPanel (owner, 2, AssetId::faceGain)
{
    setName ("Gain");

    for (auto* c :
         std::initializer_list<juce::Component*> {&panKnob, &panJack, &gainKnob, &gainJack, &panJackLabel, &gainJackLabel,
                                                  &panKnobLabel, &gainKnobLabel, &invertLabel, &invertButton, &meter})
        addAndMakeVisible (c);

    panJack.setName ("pan_cv");
    gainJack.setName ("gain_cv");
    panJackLabel.setup ("pan", 15.333333f, labelColour, 8.0f, juce::Justification::centred);
    gainJackLabel.setup ("gain", 15.333333f, labelColour, 8.0f, juce::Justification::centred);
    invertLabel.setup ("invert", 15.333333f, juce::Colour (0xffebebeb), 8.0f, juce::Justification::centred);

    const auto percent = [] (float v, float, float) { return ValueText::withUnit (v * 100.0f, 0, "%"); };
    const auto fromPercent = [] (float n, float, float) { return n / 100.0f; };
    for (auto [knob, label, name, style] :
         {std::tuple {&panKnob, &panKnobLabel, "pan", 2}, std::tuple {&gainKnob, &gainKnobLabel, "gain", 1}})
    {
        knob->setName (name);
        knob->setStyle (style);
        knob->setModulationDepth (1.0f);
        knob->formatter = percent;
        knob->parser = fromPercent;
        panels::setUpKnobLabel (*knob, *label, name, 17.786667f, labelColour, 8.0f);
    }
    panKnob.setModulationSource (&panJack);
    gainKnob.setModulationSource (&gainJack);

    meter.setVertical (false);
    setJacks ({&panJack, &gainJack});
    addModulationInput (panJack, panKnob);
    addModulationInput (gainJack, gainKnob);
}

GainPanel::~GainPanel()
{
    panJack.setListener (nullptr);
    gainJack.setListener (nullptr);
    stopMeterTimer();
}

void GainPanel::resized()
{
    const int a = getWidth() / 2;
    const auto placeJackLabel = [] (KRJack& jack, KRLabel& label)
    { label.setBounds (toInt (jack.getX() - 4.906667), toInt (jack.getBottom() - 3.68), 41, 17); };

    panJack.setBounds (toInt (a - 32 - 9.813333), 14, 32, 32);
    placeJackLabel (panJack, panJackLabel);
    gainJack.setBounds (toInt (a + 9.813333), panJack.getY(), 32, 32);
    placeJackLabel (gainJack, gainJackLabel);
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
    if (unit == nullptr)
        return;
    panels::bind (panKnob, *unit, "pan");
    panels::bind (gainKnob, *unit, "gain");
    panels::bind (invertButton, *unit, "invert");
    startMeterTimer();
}

void GainPanel::unbindFromNode()
{
    panKnob.detachFromParameter();
    gainKnob.detachFromParameter();
    invertButton.detachFromParameter();
    stopMeterTimer();
}

void GainPanel::refreshMeters()
{
    if (gainUnit == nullptr)
        return;
    if (gainUnit->getNumChannels() < 2)
        meter.setLevels (gainUnit->getRmsLevel (0), -100.0f, true, true);
    else
    {
        const float right = gainUnit->getRmsLevel (1);
        meter.setLevels (gainUnit->getRmsLevel (0), right, false, true);
    }
}
