/*
 * Builds the kalMuro vocoder panel: eleven knobs bound in the order of knobParameters, two lever
 * selectors with captions above and below, two modulation jacks feeding the nasal and formant
 * knobs, and a blinking bypass, each button bound to its parameter. knob and knobLabel look
 * controls up by parameter, so resized places them by name rather than by array index. Most
 * positions chain off the bottoms of captions placed before them, so the order of placement
 * matters.
 */
#include "editor/panels/KalMuroPanel.h"

#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"
#include "editor/panels/PanelSupport.h"
#include "engine/NodeIO.h"

using panels::toInt;

namespace
{
// Each knob's caption and knob style, in the order of knobParameters.
const std::array<layout::KnobLook, KalMuroPanel::knobParameters.size()> knobLooks {{
    {"num_bands", 0},
    {"clarity", 2},
    {"nasal", 1},
    {"formant", 1},
    {"mix", 0},
    {"attack", 0},
    {"release", 0},
    {"gain", 2},
    {"low", 0},
    {"mid", 2},
    {"high", 0},
}};
} // namespace

KalMuroPanel::KalMuroPanel (Board& owner) : PXPanel (owner, KalMuroNode::kindName)
{
    const juce::Colour knobLabelColour (0xffebebeb), captionColour (0xffeeeeee);

    // knobs, knobLabels, knobLooks and knobParameters share one index, so row i of each describes
    // the same knob.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        addAndMakeVisible (knob);
        addAndMakeVisible (knobLabels[i]);
        knob.setName (knobLooks[i].caption);
        knob.setStyle (knobLooks[i].style);
        addKnob (knob, KalMuroNode::parameter (knobParameters[i]));
        panels::setUpKnobLabel (knob, knobLabels[i], knobLooks[i].caption, layout::knobCaptionHeight, knobLabelColour,
                                knobParameters[i] == KalMuroNode::numBandsParam ? 14.72f : 2.0f);
    }

    // Looked up only after the loop has added every knob; the band count turns in steps and has
    // its own step-label font height.
    auto& bands = knob (KalMuroNode::numBandsParam);
    bands.setStepLabelFontHeight (15.333333f);
    bands.setStepped();

    for (auto [label, text] : {std::pair {&modernLabel, "modern"}, std::pair {&noiseLabel, "noise"},
                               std::pair {&retroLabel, "retro"}, std::pair {&scLabel, "sc"}})
    {
        addAndMakeVisible (label);
        // The four lever captions share a height of 16.56 and one colour, and are placed by
        // placeSelector in resized.
        label->setup (text, 16.56f, captionColour, 8.0f, juce::Justification::centred);
    }

    const char* jackNames[] = {"nasal_cv", "formant_cv"};
    const char* jackTexts[] = {"nasal", "formant"};
    // jackNames and jackTexts are indexed with i, so both need as many entries as jacks has (two).
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        addAndMakeVisible (jacks[i]);
        addAndMakeVisible (jackLabels[i]);
        jacks[i].setName (jackNames[i]);
        jackLabels[i].setup (jackTexts[i], layout::smallCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    }
    // jacks[0] drives nasal and jacks[1] drives formant, both as the knob's modulation source and
    // as its modulation input.
    knob (KalMuroNode::nasalParam).setModulationSource (&jacks[0]);
    knob (KalMuroNode::formantParam).setModulationSource (&jacks[1]);
    setJacks ({&jacks[0], &jacks[1]});
    addModulationInput (jacks[0], knob (KalMuroNode::nasalParam));
    addModulationInput (jacks[1], knob (KalMuroNode::formantParam));

    addAndMakeVisible (retroSelector);
    addAndMakeVisible (sourceSelector);
    addAndMakeVisible (bypassButton);
    bypassButton.blinksWhenOn = true;
    bypassButton.startBlinking();
    addButton (retroSelector, KalMuroNode::parameter (KalMuroNode::retroParam));
    addButton (sourceSelector, KalMuroNode::parameter (KalMuroNode::sourceParam));
    addButton (bypassButton, KalMuroNode::parameter (KalMuroNode::bypassParam));
}

KalMuroPanel::~KalMuroPanel()
{
    // Only the jacks' listeners are cleared here; no other member is touched.
    for (auto& jack : jacks)
        jack.setListener (nullptr);
}

void KalMuroPanel::resized()
{
    using K = KalMuroNode;
    const int w = getWidth(), a = w / 2;
    auto& bands = knob (K::numBandsParam);
    auto& clarity = knob (K::clarityParam);
    auto& nasal = knob (K::nasalParam);
    auto& formant = knob (K::formantParam);

    // The band-count knob is 120 pixels and centred: a width of 400 gives x = 140.
    bands.setBounds (a - 60, 19, 120, 120);
    // Clarity and nasal sit at fixed x positions, 138 and 212, just under the band-count caption;
    // formant and mix form the row under them.
    clarity.setBounds (138, knobLabel (K::numBandsParam).getBottom(), 64, 64);
    nasal.setBounds (212, clarity.getY(), 64, 64);
    formant.setBounds (clarity.getX(), knobLabel (K::nasalParam).getBottom(), 64, 64);
    knob (K::mixParam).setBounds (nasal.getX(), formant.getY(), 64, 64);

    // The jack x positions match the selector x positions below them, so each lever sits in a
    // jack's column.
    const int jackX[] = {23, 79};
    for (size_t i = 0; i < jacks.size(); ++i)
    {
        jacks[i].setBounds (jackX[i], 18, 32, 32);
        jackLabels[i].setBounds (jacks[i].getX() - 7, jacks[i].getBottom() - 6, 46, 14);
    }

    // A lever's state-0 caption goes below it and its state-1 caption above: the retro lever shows
    // "modern" below and "retro" above, and the source lever shows "noise" below and "sc" above.
    const auto placeSelector = [] (KRStateButton& selector, int x, KRLabel& below, KRLabel& above)
    {
        selector.setBounds (x, 76, 32, 36);
        below.setBounds (selector.getX() - 16, selector.getBottom(), 64, 14);
        above.setBounds (below.getX(), toInt (selector.getY() - 14.72), 64, 14);
    };
    placeSelector (retroSelector, 23, modernLabel, retroLabel);
    placeSelector (sourceSelector, 79, noiseLabel, scLabel);

    knob (K::attackParam).setBounds (35, clarity.getY(), 64, 64);
    knob (K::releaseParam).setBounds (knob (K::attackParam).getX(), formant.getY(), 64, 64);
    // The carrier gain sits 99 pixels in from the right edge at y 14 and heads the right-hand
    // column.
    knob (K::carrierGainParam).setBounds (w - 99, 14, 64, 64);
    // The band gains in a column under the carrier gain, each under the
    // label of the one above.
    const K::Parameter column[] = {K::carrierGainParam, K::lowGainParam, K::midGainParam, K::highGainParam};
    // Starts at 1: the carrier gain is already placed and serves only as the first label to stack
    // under.
    for (size_t i = 1; i < std::size (column); ++i)
        knob (column[i]).setBounds (knob (K::carrierGainParam).getX(), knobLabel (column[i - 1]).getBottom(), 64, 64);

    // Bypass is centred across the panel, about 7.4 pixels below the mix caption.
    bypassButton.setBounds (toInt (a - layout::bypassWidth / 2.0), toInt (knobLabel (K::mixParam).getBottom() + 7.36),
                            layout::bypassWidth, layout::bypassHeight);
}
