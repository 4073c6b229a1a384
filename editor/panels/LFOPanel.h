#pragma once

#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"
#include "units/modulation/LFONode.h"
#include "kit/KRLabel.h"

// The "LFO" unit's panel, two slots wide: waveform, rate and amount knobs and
// the three outputs at half, one and two times the rate. A right click on the
// rate knob offers rates that last one note at the host's tempo.
class LFOPanel : public PXPanel, private KRKnob::Listener
{
public:
    explicit LFOPanel (Board& board);
    ~LFOPanel() override;

    void resized() override;

    // The tempo menu: note lengths, by item id. bpm of 20 or less (or not a
    // number) counts as 120.
    static juce::PopupMenu makeTempoMenu();
    // The rate in Hz that makes one cycle last the note of a menu item (0 for
    // an unknown id); the knob limits it to its range.
    static float tempoRate (int itemId, double bpm);
    // Sets the rate knob from a chosen item, as the menu does.
    void applyTempoItem (int itemId, double bpm);
    void showTempoMenu();

    KRKnob& getRateKnob() noexcept { return rate; }

private:
    void knobValueChanged (KRKnob*) override {}
    void knobContextClicked (KRKnob* knob) override;

    KRKnob waveform, rate, amount;
    KRJack halfRate, normalRate, doubleRate;
    KRLabel waveformLabel, rateLabel, amountLabel, halfRateLabel, normalRateLabel, doubleRateLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOPanel)
};
