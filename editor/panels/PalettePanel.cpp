#include "editor/panels/PalettePanel.h"

#include "editor/panels/ValueText.h"

#include "editor/panels/PanelSupport.h"
#include "kit/artwork/Icons.h"
#include "units/audio/PaletteNode.h"

using panels::toInt;

namespace
{
struct KnobSpec
{
    const char* restText;
    const char* parameter;
    int style;
    enum Unit
    {
        hz,
        khz2, // kHz with two decimals
        khz1,
        db
    } unit;
};

const std::array<KnobSpec, PalettePanel::numKnobs> knobSpecs {{
    {"hz", "lcf_freq", 4, KnobSpec::hz},
    {"hz", "low_freq", 6, KnobSpec::hz},
    {"", "low_gain", 6, KnobSpec::db},
    {"hz", "low_mid_freq", 6, KnobSpec::hz},
    {"", "low_mid_gain", 6, KnobSpec::db},
    {"khz", "high_mid_freq", 6, KnobSpec::khz2},
    {"", "high_mid_gain", 6, KnobSpec::db},
    {"khz", "high_freq", 6, KnobSpec::khz1},
    {"", "high_gain", 6, KnobSpec::db},
    {"khz", "hcf_freq", 2, KnobSpec::khz1},
    {"makeup", "makeup", 1, KnobSpec::db},
}};

const juce::Colour pictureColour (0xfff0f0f0), toggleColour (0xfff0d389);
} // namespace

PalettePanel::PalettePanel (Board& owner)
    : PXPanel (owner, 5, AssetId::facePalette), lowTypeButton (iconPath (IconId::lowShelf), iconPath (IconId::bell)),
      highTypeButton (iconPath (IconId::highShelf), iconPath (IconId::bell)), lowMidBell (iconPath (IconId::bell)),
      highMidBell (iconPath (IconId::bell)), lowCutPicture (iconPath (IconId::lowCut)),
      highCutPicture (iconPath (IconId::highCut))
{
    setName ("Palette");

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        panels::setUpKnobLabel (knob, knobLabels[i], knobSpecs[i].restText, 17.786667f, pictureColour, 8.0f);
        knob.setStyle (knobSpecs[i].style);
        switch (knobSpecs[i].unit)
        {
            case KnobSpec::hz:
                knob.formatter = [] (float v, float, float) { return ValueText::withUnit (v, 0, "hz"); };
                break;
            case KnobSpec::khz2:
            case KnobSpec::khz1:
            {
                const int decimals = knobSpecs[i].unit == KnobSpec::khz2 ? 2 : 1;
                knob.formatter = [decimals] (float v, float, float)
                { return ValueText::withUnit (v / 1000.0f, decimals, "khz"); };
                knob.parser = [] (float n, float, float) { return n * 1000.0f; };
                break;
            }
            case KnobSpec::db:
                knob.formatter = [] (float v, float, float) { return ValueText::withUnit (v, 1, "db"); };
                break;
        }
    }

    for (auto* toggle : {&lowTypeButton, &highTypeButton})
    {
        toggle->setColours (toggleColour, toggleColour);
        toggle->repaint();
    }
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (lowTypeButton);
    addAndMakeVisible (highTypeButton);

    for (auto* picture : {&lowMidBell, &highMidBell, &lowCutPicture, &highCutPicture})
    {
        picture->setColour (pictureColour);
        addAndMakeVisible (picture);
    }

    meter.setVertical (true);
    meter.setColumnGap (3.0f);
    meter.setOffColour (juce::Colour (0xff5a5a5a));
    addAndMakeVisible (meter);
}

void PalettePanel::resized()
{
    const int a = getWidth() / 2;
    auto& k = knobs;
    auto& l = knobLabels;

    for (int band = 0; band < 4; ++band)
    {
        k[(size_t) (1 + 2 * band)].setBounds (toInt (a - 12.266667 - 64), 249 - 76 * band, 64, 64);
        k[(size_t) (2 + 2 * band)].setBounds (toInt (a + 12.266667), 249 - 76 * band, 64, 64);
    }

    const int c = toInt (a - 11.04);
    const auto besideKnob = [c] (const KRKnob& knob)
    { return juce::Rectangle<int> (c, knob.getY() + knob.getHeight() / 2 - 9, 22, 22); };
    lowTypeButton.setBounds (besideKnob (k[lowFreq]));
    lowMidBell.setBounds (besideKnob (k[lowMidFreq]));
    highMidBell.setBounds (besideKnob (k[highMidFreq]));
    highTypeButton.setBounds (besideKnob (k[highFreq]));

    const auto centreX = [] (const juce::Component& w) { return w.getX() + w.getWidth() / 2; };
    bypassButton.setBounds (toInt (centreX (lowMidBell) - 27.5), 310, 55, 40);

    k[lcfFreq].setBounds (toInt (k[lowFreq].getX() - 44.16 - 32), k[highMidFreq].getY() - 24, 64, 64);
    lowCutPicture.setBounds (toInt (centreX (k[lcfFreq]) - 9.813333), toInt (k[lcfFreq].getY() - 14.72), 19, 19);
    k[hcfFreq].setBounds (k[lcfFreq].getX(), k[lowMidFreq].getY() + 24, 64, 64);
    highCutPicture.setBounds (toInt (centreX (k[hcfFreq]) - 9.813333), toInt (k[hcfFreq].getY() - 14.72), 19, 19);
    k[makeup].setBounds (toInt (k[highGain].getRight() + 44.16 - 32), k[highGain].getY() - 2, 64, 64);
    meter.setBounds (toInt (centreX (k[makeup]) - 9.813333), l[makeup].getBottom() + 16, 24, 234);
}

void PalettePanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    paletteUnit = dynamic_cast<PaletteNode*> (unit);
    if (unit == nullptr)
        return;
    panels::bind (knobs[lcfFreq], *unit, knobSpecs[lcfFreq].parameter);
    panels::bind (lowTypeButton, *unit, "low_type");
    for (auto i : {lowFreq, lowGain, lowMidFreq, lowMidGain, highMidFreq, highMidGain})
        panels::bind (knobs[(size_t) i], *unit, knobSpecs[(size_t) i].parameter);
    panels::bind (highTypeButton, *unit, "high_type");
    for (auto i : {highFreq, highGain, hcfFreq, makeup})
        panels::bind (knobs[(size_t) i], *unit, knobSpecs[(size_t) i].parameter);
    panels::bind (bypassButton, *unit, "bypass");

    for (size_t i = 0; i < makeup; ++i)
    {
        knobs[i].alwaysShowValue = true;
        knobs[i].showValueInLabel();
    }
    startMeterTimer();
}

void PalettePanel::unbindFromNode()
{
    for (auto& knob : knobs)
        knob.detachFromParameter();
    lowTypeButton.detachFromParameter();
    highTypeButton.detachFromParameter();
    bypassButton.detachFromParameter();
    stopMeterTimer();
}

void PalettePanel::refreshMeters()
{
    if (paletteUnit == nullptr)
        return;
    if (paletteUnit->getNumChannels() >= 2)
    {
        const float left = paletteUnit->getLevel (0);
        meter.setLevels (left, paletteUnit->getLevel (1), false, true);
    }
    else
        meter.setLevels (paletteUnit->getLevel (0), -100.0f, true, true);
}
