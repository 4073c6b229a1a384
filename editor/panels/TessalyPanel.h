#pragma once

#include "editor/panels/JackRow.h"
#include "editor/panels/PXPanel.h"
#include "kit/KRKnob.h"
#include "kit/KRStateButton.h"
#include "units/audio/TessalyNode.h"

// The panel of the "Tessaly" delay: a large delay-time knob with a printed
// time scale and a tempo menu on right click, feedback, focus, mix and gain,
// the bypass lamp and three modulation inputs (delay, feedback, mix).
class TessalyPanel : public PXPanel, private KRKnob::Listener
{
public:
    explicit TessalyPanel (Board& board);
    ~TessalyPanel() override;

    void resized() override;

    // The tempo menu: item texts and ids in menu order, and the delay in
    // seconds an item sets at a tempo (tempos of 20 or less count as 120).
    struct NoteValue
    {
        const char* text;
        int id;
    };
    static const std::array<NoteValue, 10> noteValues;
    static float delayForNote (int itemId, double tempo);
    juce::PopupMenu buildTempoMenu() const;
    // Sets the delay knob (clamped, host told) as the menu item does, with
    // the tempo read when the menu opened.
    void applyNoteValue (int itemId, double tempo);

    KRKnob& getKnob (const juce::String& name);

private:
    void knobValueChanged (KRKnob*) override {}
    void knobContextClicked (KRKnob* knob) override;

    KRKnob delay, feedback, focus, mix, gain;
    KRJack delayJack, feedbackJack, mixJack;
    KRLabel delayLabel, feedbackLabel, focusLabel, mixLabel, gainLabel;
    KRLabel delayJackLabel, feedbackJackLabel, mixJackLabel;
    KRStateButton bypass {4, AssetId::bypass};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessalyPanel)
};
