/*
 * Builds the LFO panel: waveform, rate and amount knobs bound to parameters, with the panel as
 * their listener, plus three jacks named 0.5x, 1x and 2x, all with captions. A context click on
 * the rate knob opens a tempo menu. When an item is chosen, the host tempo read as the menu opened
 * is turned into a rate and set on the rate knob, unless the board has been detached by then.
 */
#include "editor/panels/LFOPanel.h"
#include "editor/panels/PanelSupport.h"

#include "editor/PlexionEditor.h"
#include "editor/Board.h"
#include "editor/panels/PanelLayout.h"
#include "kit/PXLookAndFeel.h"

#include <cmath>

namespace
{
const juce::Colour captionColour (0xfff0f0f0);

// id is the value tempoRate switches on; the ids are not in menu order, so the table and the
// switch must agree id by id.
struct TempoItem
{
    int id;
    const char* text;
};

// In menu order.
constexpr TempoItem tempoItems[] = {{1, "1/1 note"}, {2, "1/2 note"},  {7, "1/3 note"},  {3, "1/4 note"},   {8, "1/6 note"},
                                    {4, "1/8 note"}, {9, "1/12 note"}, {5, "1/16 note"}, {10, "1/24 note"}, {6, "1/32 note"}};
} // namespace

LFOPanel::LFOPanel (Board& owner) : PXPanel (owner, LFONode::kindName)
{
    for (auto [knob, parameter] :
         {std::pair {&waveform, LFONode::waveform}, std::pair {&rate, LFONode::rate}, std::pair {&amount, LFONode::amp}})
    {
        knob->setName (LFONode::parameter (parameter).name);
        addAndMakeVisible (*knob);
        knob->setStyle (0);
        knob->addListener (this);
        addKnob (*knob, LFONode::parameter (parameter));
    }
    // Waveform turns in five steps, drawn with icons 0 to 4.
    waveform.setStepIcons ({0, 1, 2, 3, 4});
    waveform.setStepped();

    halfRate.setName ("0.5x");
    normalRate.setName ("1x");
    doubleRate.setName ("2x");
    for (auto* jack : {&halfRate, &normalRate, &doubleRate})
        addAndMakeVisible (*jack);
    setJacks ({&halfRate, &normalRate, &doubleRate});

    waveformLabel.setup ("waveform", layout::knobCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    rateLabel.setup ("rate", layout::knobCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    amountLabel.setup ("amp", layout::knobCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    // The rate and amount captions are attached to their knobs and are not placed in resized; the
    // waveform caption is placed there by hand.
    rate.attachLabel (rateLabel);
    rateLabel.gap = 17.173334f;
    amount.attachLabel (amountLabel);
    for (auto* label : {&waveformLabel, &rateLabel, &amountLabel})
        addAndMakeVisible (*label);

    halfRateLabel.setup ("0.5x", layout::smallCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    normalRateLabel.setup ("1x", layout::smallCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    doubleRateLabel.setup ("2x", layout::smallCaptionHeight, captionColour, 8.0f, juce::Justification::centred);
    for (auto* label : {&halfRateLabel, &normalRateLabel, &doubleRateLabel})
        addAndMakeVisible (*label);

    resized();
}

LFOPanel::~LFOPanel()
{
    // Removes the panel from the same three knobs it listened to in the constructor.
    for (auto* knob : {&waveform, &rate, &amount})
        knob->removeListener (this);
}

void LFOPanel::resized()
{
    // Half the width is truncated to an int before becoming a float: a width of 201 gives 100.
    const auto a = (float) (getWidth() / 2);
    waveform.setBounds ((int) (a - 60.0f), 0, 120, 120);
    waveformLabel.setBounds (waveform.getX(), (int) (waveform.getBottom() - 22.08), 120, 18);
    // The rate knob overlaps the waveform caption, starting about 7.4 pixels above its bottom.
    rate.setBounds (waveform.getX(), (int) (waveformLabel.getBottom() - 7.36), 120, 120);
    amount.setBounds ((int) (a - 32.0f), rateLabel.getBottom(), 64, 64);

    const int jackY = amountLabel.getBottom();
    const double jackX = (double) (a - 16.0f);
    // The side jacks sit about 39.25 pixels either side of the centred 1x jack: a width of 200
    // puts them at (int) 44.75 = 44, 84 and (int) 123.25 = 123.
    halfRate.setBounds ((int) (jackX - 39.253333), jackY, 32, 32);
    normalRate.setBounds ((int) (a - 16.0f), jackY, 32, 32);
    doubleRate.setBounds ((int) (jackX + 39.253333), jackY, 32, 32);

    const std::pair<KRJack*, KRLabel*> captions[] = {
        {&halfRate, &halfRateLabel}, {&normalRate, &normalRateLabel}, {&doubleRate, &doubleRateLabel}};
    for (auto [jack, label] : captions)
        label->setBounds (jack->getX(), (int) (jack->getBottom() - 2.453333), 32, 12);
}

juce::PopupMenu LFOPanel::makeTempoMenu()
{
    auto menu = makeStyledPopupMenu();
    for (const auto& item : tempoItems)
        menu.addItem (item.id, item.text);
    return menu;
}

float LFOPanel::tempoRate (int itemId, double bpm)
{
    // b is beats per second, with tempos of 20 bpm or less replaced by 120; 120 bpm gives b = 2.
    const float b = (float) (bpm > 20.0 ? bpm : 120.0) / 60.0f; // NaN fails the test too
    // One cycle per note: the rate is b times the notes per beat, with a whole note taken as four
    // beats. At 120 bpm, 1/1 gives 0.5, 1/4 gives 2, 1/6 gives 3, 1/8 gives 4, 1/24 gives 12 and
    // 1/32 gives 16.
    switch (itemId)
    {
        case 1:
            return b * 0.25f;
        case 2:
            return b * 0.5f;
        case 7:
            return (b * 0.25f) * 3.0f;
        case 3:
            return b;
        case 8:
            return (b * 0.5f) * 3.0f;
        case 4:
            return b + b;
        case 9:
            return b * 3.0f;
        case 5:
            return b * 4.0f;
        case 10:
            return (b + b) * 3.0f;
        case 6:
            return b * 8.0f;
        // Any unknown id gives 0, including the 0 that a dismissed menu returns.
        default:
            return 0.0f;
    }
}

// An id of 0 means the menu was dismissed, and the knob keeps its value.
void LFOPanel::applyTempoItem (int itemId, double bpm)
{
    // The knob's parameter may serve another unit once the board is detached.
    if (itemId > 0 && !getBoard().isDetached())
        rate.setValue (tempoRate (itemId, bpm), true);
}

void LFOPanel::showTempoMenu()
{
    // The tempo as it is when the menu opens.
    const double bpm = getBoard().getProcessor().getTempo();
    // The callback runs after the menu closes, possibly after the panel is gone, so it checks the
    // SafePointer first; bpm is captured by value.
    makeTempoMenu().showMenuAsync (panels::menuOptionsAtPointer(),
                                   [safe = juce::Component::SafePointer<LFOPanel> (this), bpm] (int result)
                                   {
                                       if (safe == nullptr)
                                           return;
                                       // The editor is told that the menu has closed before the
                                       // chosen item is applied.
                                       PlexionEditor::popupMenuClosed (*safe);
                                       safe->applyTempoItem (result, bpm);
                                   });
}

void LFOPanel::knobContextClicked (KRKnob* knob)
{
    // Only the rate knob has a context menu; context clicks on the other knobs do nothing here.
    if (knob == &rate)
        showTempoMenu();
}
