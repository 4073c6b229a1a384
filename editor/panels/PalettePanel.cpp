/*
 * Builds the equaliser panel: eleven knobs in the order of knobParameters, two shape toggles,
 * bypass, four filter pictures and a vertical output meter, all placed around the centre line.
 * Each knob and button is declared through addKnob or addButton, so knob (p) can find it by
 * parameter and bindToNode can attach it. Once the panel is bound, the meter timer runs and
 * refreshMeters reads the unit's channel levels on shared ticks; unbinding stops it.
 */
#include "editor/panels/PalettePanel.h"

#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"
#include "kit/artwork/Icons.h"

using panels::toInt;

namespace
{
// Each knob's caption and knob style, in the order of knobParameters.
const std::array<layout::KnobLook, PalettePanel::knobParameters.size()> knobLooks {{
    {"hz", 4},
    {"hz", 6},
    {"", 6},
    {"hz", 6},
    {"", 6},
    {"khz", 6},
    {"", 6},
    {"khz", 6},
    {"", 6},
    {"khz", 2},
    {"makeup", 1},
}};

const juce::Colour pictureColour (0xfff0f0f0), toggleColour (0xfff0d389);
} // namespace

PalettePanel::PalettePanel (Board& owner)
    : PXPanel (owner, PaletteNode::kindName), lowTypeButton (iconPath (IconId::lowShelf), iconPath (IconId::bell)),
      highTypeButton (iconPath (IconId::highShelf), iconPath (IconId::bell)), lowMidBell (iconPath (IconId::bell)),
      highMidBell (iconPath (IconId::bell)), lowCutPicture (iconPath (IconId::lowCut)),
      highCutPicture (iconPath (IconId::highCut))
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        // Captions and styles come from knobLooks by the same index i, so that table has to follow
        // knobParameters' order.
        panels::setUpKnobLabel (knob, knobLabels[i], knobLooks[i].caption, layout::knobCaptionHeight, pictureColour, 8.0f);
        knob.setStyle (knobLooks[i].style);
        // Declaring the knob here is what lets knob (p) find it later; knob () dereferences the
        // result of getKnobOf without checking it.
        addKnob (knob, PaletteNode::parameter (knobParameters[i]));
    }

    for (auto* toggle : {&lowTypeButton, &highTypeButton})
    {
        toggle->setColours (toggleColour, toggleColour);
        toggle->repaint();
    }
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (lowTypeButton);
    addAndMakeVisible (highTypeButton);
    addButton (lowTypeButton, PaletteNode::parameter (PaletteNode::lowType));
    addButton (highTypeButton, PaletteNode::parameter (PaletteNode::highType));
    addButton (bypassButton, PaletteNode::parameter (PaletteNode::bypass));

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

    // The bands' frequency and gain knobs follow the low cut, bottom row first.
    for (int band = 0; band < 4; ++band)
    {
        // Band 0, the low band, uses knobs 1 and 2 at y 249; each band up sits 76 higher, so band
        // 3 uses knobs 7 and 8 at y 21.
        k[(size_t) (1 + 2 * band)].setBounds (toInt (a - 12.266667 - 64), 249 - 76 * band, 64, 64);
        k[(size_t) (2 + 2 * band)].setBounds (toInt (a + 12.266667), 249 - 76 * band, 64, 64);
    }

    const int c = toInt (a - 11.04);
    const auto besideKnob = [c] (const KRKnob& knob)
    { return juce::Rectangle<int> (c, knob.getY() + knob.getHeight() / 2 - 9, 22, 22); };
    lowTypeButton.setBounds (besideKnob (knob (PaletteNode::lowFreq)));
    lowMidBell.setBounds (besideKnob (knob (PaletteNode::lowMidFreq)));
    highMidBell.setBounds (besideKnob (knob (PaletteNode::highMidFreq)));
    highTypeButton.setBounds (besideKnob (knob (PaletteNode::highFreq)));

    const auto centreX = [] (const juce::Component& w) { return w.getX() + w.getWidth() / 2; };
    // Bypass is centred under the low-mid bell's column at y 310.
    bypassButton.setBounds (toInt (centreX (lowMidBell) - layout::bypassWidth / 2.0), 310, layout::bypassWidth,
                            layout::bypassHeight);

    auto& lowCut = knob (PaletteNode::lcfFreq);
    auto& highCut = knob (PaletteNode::hcfFreq);
    auto& makeup = knob (PaletteNode::makeup);
    // The cuts need the band knobs placed first: low cut goes 24 above the high-mid row and high
    // cut 24 below the low-mid row, both left of the bands.
    lowCut.setBounds (toInt (knob (PaletteNode::lowFreq).getX() - 44.16 - 32), knob (PaletteNode::highMidFreq).getY() - 24, 64,
                      64);
    lowCutPicture.setBounds (toInt (centreX (lowCut) - 9.813333), toInt (lowCut.getY() - 14.72), 19, 19);
    highCut.setBounds (lowCut.getX(), knob (PaletteNode::lowMidFreq).getY() + 24, 64, 64);
    highCutPicture.setBounds (toInt (centreX (highCut) - 9.813333), toInt (highCut.getY() - 14.72), 19, 19);
    makeup.setBounds (toInt (knob (PaletteNode::highGain).getRight() + 44.16 - 32), knob (PaletteNode::highGain).getY() - 2, 64,
                      64);
    // The meter hangs 16 below makeup's caption, centred on the makeup knob.
    meter.setBounds (toInt (centreX (makeup) - 9.813333), knobLabel (PaletteNode::makeup).getBottom() + 16, 24, 234);
}

void PalettePanel::bindToNode (NodeBase* unit)
{
    PXPanel::bindToNode (unit);
    // This is null when the unit is null or is not a PaletteNode; refreshMeters then does nothing.
    paletteUnit = dynamic_cast<PaletteNode*> (unit);
    if (unit == nullptr)
        return;

    // Every knob except makeup keeps its value shown in its label.
    for (auto& knob : knobs)
        if (&knob != &this->knob (PaletteNode::makeup))
        {
            knob.alwaysShowValue = true;
            knob.showValueInLabel();
        }
    // The meter timer starts only once a unit is bound.
    startMeterTimer();
}

void PalettePanel::unbindFromNode()
{
    PXPanel::unbindFromNode();
    stopMeterTimer();
}

void PalettePanel::refreshMeters()
{
    if (paletteUnit == nullptr)
        return;
    // Two or more channels show the first two levels; a mono unit passes -100 as the second level.
    if (paletteUnit->getNumChannels() >= 2)
    {
        const float left = paletteUnit->getLevel (0);
        meter.setLevels (left, paletteUnit->getLevel (1), false, true);
    }
    else
        meter.setLevels (paletteUnit->getLevel (0), -100.0f, true, true);
}
