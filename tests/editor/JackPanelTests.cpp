/*
 * Checks the unit panels against the pixel layouts they are drawn for, the texts and typed values
 * of their knobs, and how their knobs, levers and lamps follow the units' host parameters. Layout
 * tests build a panel of a kind on its own and compare each named widget's bounds, finding labels
 * by the text they show. The other tests place units through the PatchingFixture, patch jacks
 * between panels, run silent audio blocks so the processor publishes values, and wait on the
 * message loop until the panels catch up.
 */
#include <gtest/gtest.h>

#include "PatchingFixture.h"
#include "editor/panels/LFOPanel.h"
#include "editor/panels/PanelTable.h"
#include "kit/KRStateButton.h"

#include <cmath>

namespace
{
using Bounds = juce::Rectangle<int>;

// One expected widget: the key that findWidget resolves and the bounds it must have in panel
// coordinates.
struct Placement
{
    const char* name; // a child's component name, or "label:<text>[#n]" for the n-th label showing a text
    Bounds bounds;
};

// A key without the label prefix is a child's component name; otherwise the text after the prefix
// is split at '#'. For example "label:cutoff#1" looks for labels showing "cutoff" and takes the
// second one (index 1).
juce::Component* findWidget (juce::Component& panel, juce::String key)
{
    if (!key.startsWith ("label:"))
        return childNamed (panel, key);
    key = key.fromFirstOccurrenceOf ("label:", false, false);
    // Without '#' the first label showing the text is taken.
    const int n = key.contains ("#") ? key.fromLastOccurrenceOf ("#", false, false).getIntValue() : 0;
    const auto labels = labelsShowing (panel, key.upToFirstOccurrenceOf ("#", false, false));
    // An index that is negative or past the labels found gives nullptr, which the caller's
    // assertion reports.
    return juce::isPositiveAndBelow (n, (int) labels.size()) ? labels[(size_t) n] : nullptr;
}

// Each placement is traced by its key; a key that finds no widget ends the check of this panel
// there, since the assertion returns from this helper.
void expectLayout (juce::Component& panel, std::initializer_list<Placement> placements)
{
    for (const auto& p : placements)
    {
        SCOPED_TRACE (p.name);
        auto* widget = findWidget (panel, p.name);
        ASSERT_NE (widget, nullptr);
        EXPECT_EQ (widget->getBounds(), p.bounds);
    }
}

// A panel built on its own (unbound) at a given size.
std::unique_ptr<PXPanel> panelOfKind (Board& board, const char* kind, int width, int height = 371)
{
    // The kind's index in the unit table picks the panel class; the panel is given a size but is
    // never added to the board.
    auto panel = createPanel (getUnitTypeIndex (kind), board);
    panel->setSize (width, height);
    return panel;
}
} // namespace

using JackPanels = PatchingFixture;

// The LFO at width 139 and the default height of 371.
TEST_F (JackPanels, LFOLayout)
{
    auto panel = panelOfKind (board(), "LFO", 139);
    EXPECT_EQ (panel->getName(), "LFO");
    expectLayout (*panel, {{"waveform", {9, 0, 120, 120}},
                           {"label:waveform", {9, 97, 120, 18}},
                           {"rate", {9, 107, 120, 120}},
                           {"label:rate", {9, 209, 120, 19}},
                           {"amp", {37, 228, 64, 64}},
                           {"label:amp", {37, 284, 64, 19}},
                           {"0.5x", {13, 303, 32, 32}},
                           {"1x", {53, 303, 32, 32}},
                           {"2x", {92, 303, 32, 32}},
                           {"label:0.5x", {13, 332, 32, 12}},
                           {"label:1x", {53, 332, 32, 12}},
                           {"label:2x", {92, 332, 32, 12}}});
}

TEST_F (JackPanels, SweepLayoutAtBothOfItsWidths)
{
    // Both widths, each paired with its own height, must give the same bounds. The "#1" labels are
    // the second ones showing a knob's text: the captions under the CV jacks at y 40, above the
    // knob captions at y 117.
    for (int width : {208, 209})
    {
        SCOPED_TRACE (width);
        auto panel = panelOfKind (board(), "Sweep", width, width == 208 ? 372 : 370);
        EXPECT_EQ (panel->getName(), "Sweep");
        expectLayout (*panel, {{"cutoff", {30, 58, 64, 64}},
                               {"resonance", {113, 58, 64, 64}},
                               {"drive", {30, 143, 64, 64}},
                               {"gain", {113, 143, 64, 64}},
                               {"label:cutoff", {30, 117, 64, 19}},
                               {"label:resonance", {105, 117, 80, 19}},
                               {"label:drive", {30, 202, 64, 19}},
                               {"label:gain", {113, 202, 64, 19}},
                               {"label:hp", {26, 226, 32, 17}},
                               {"label:bp", {42, 255, 64, 17}},
                               {"label:lp", {26, 282, 32, 17}},
                               {"label:24db", {132, 226, 64, 17}},
                               {"label:12db", {132, 282, 64, 17}},
                               {"cutoff_cv", {21, 13, 32, 32}},
                               {"resonance_cv", {88, 13, 32, 32}},
                               {"drive_cv", {154, 13, 32, 32}},
                               {"label:cutoff#1", {6, 40, 60, 17}},
                               {"label:resonance#1", {68, 40, 71, 17}},
                               {"label:drive#1", {139, 40, 60, 17}}});
    }
}

TEST_F (JackPanels, DispatcherStripsEndAtTheSameHeightInBothRowsAndWidths)
{
    // Only the horizontal placement moves with the width: the jacks sit one pixel further right at
    // 70 (x 19 instead of 18) and the labels span the full width, while every y is the same at
    // both heights.
    for (auto [width, height] : {std::pair (69, 372), std::pair (70, 370)})
    {
        SCOPED_TRACE (width);
        auto panel = panelOfKind (board(), "Dispatcher", width, height);
        EXPECT_EQ (panel->getName(), "Dispatcher");
        const int x = width == 69 ? 18 : 19;
        expectLayout (*panel, {{"in", {x, 30, 32, 32}},
                               {"out1", {x, 103, 32, 32}},
                               {"out2", {x, 152, 32, 32}},
                               {"out3", {x, 201, 32, 32}},
                               {"out4", {x, 250, 32, 32}},
                               {"label:in", {0, 58, width, 15}},
                               {"label:out1", {0, 131, width, 15}},
                               {"label:out4", {0, 278, width, 15}}});
    }
}

// Drive's text is a percent of its range, so 2.5 in 1..4 is (2.5 - 1) / 3 = 50%, while gain's text
// is a plain percent, so 1.0 shows 100% and a typed 150 gives 1.5. The rate of 12 typed gives 10,
// the top of its range, and cutoff 60.5 rounds up to 61hz.
TEST_F (JackPanels, KnobTextsAndTypedValues)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    struct Case
    {
        int slot;
        const char* knob;
        float value;
        const char* text;
        float typed, typedValue;
    };
    // Sweep: cutoff 60..20000, q 0..maxQ, drive 1..4, gain 0.2..1.8.
    const Case cases[] = {
        {0, "rate", 3.0f, "3hz", 12.0f, 10.0f}, // typed numbers are limited to the range
        {0, "rate", 2.5f, "2.5hz", 2.345f, 2.345f},
        {0, "rate", 1.234f, "1.23hz", 0.0f, 0.0f},
        {0, "amp", 0.5f, "50%", 40.0f, 0.4f},
        {0, "amp", 0.005f, "1%", 100.0f, 1.0f}, // halves away from zero
        {2, "cutoff", 1000.4f, "1000hz", 500.0f, 500.0f},
        {2, "cutoff", 60.5f, "61hz", 20000.0f, 20000.0f},
        {2, "resonance", 0.5f, "50%", 50.0f, 0.5f},
        {2, "drive", 2.5f, "50%", 50.0f, 2.5f},
        {2, "drive", 4.0f, "100%", 0.0f, 1.0f},
        {2, "gain", 1.0f, "100%", 150.0f, 1.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knob) + " " + c.text);
        auto* knob = childNamed<KRKnob> (*panelAt (c.slot), c.knob);
        ASSERT_NE (knob, nullptr);
        knob->setValue (c.value, false);
        EXPECT_EQ (knob->getValueText(), c.text);
        // The synchronous notification makes the label hand its text to the knob before the value
        // is read on the next line.
        knob->getLabel()->setText (juce::String (c.typed), juce::sendNotificationSync);
        EXPECT_NEAR (knob->getValue(), c.typedValue, 1.0e-5f);
    }
}

// The units are created directly on the processor and the panels are built by a single settle
// afterwards.
TEST_F (JackPanels, KnobsFollowTheirUnitsHostParameters)
{
    auto* lfo = placeUnit (processor, "LFO", 0);
    auto* sweep = placeUnit (processor, "Sweep", 3);
    settle();
    struct Case
    {
        NodeBase* unit;
        int slot, parameterIndex;
        const char* knob;
        float value;
    };
    const Case cases[] = {{lfo, 0, 0, "waveform", 3.0f},   {lfo, 0, 1, "rate", 7.5f},        {lfo, 0, 2, "amp", 0.25f},
                          {sweep, 3, 0, "cutoff", 440.0f}, {sweep, 3, 1, "resonance", 0.3f}, {sweep, 3, 2, "drive", 2.0f},
                          {sweep, 3, 3, "gain", 1.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        setUnitParameter (*c.unit, c.parameterIndex, c.value);
        auto* knob = childNamed<KRKnob> (*panelAt (c.slot), c.knob);
        // The tolerance is 0.1% of the target; each target is positive, so the bound is never
        // zero.
        EXPECT_TRUE (settleUntil ([&] { return std::abs (knob->getValue() - c.value) <= 1.0e-3f * c.value; }))
            << knob->getValue();
    }
}

// The three buttons are taken in the panel's child order; index 4 drives the three-state type
// lever, 5 the two-state slope lever and 6 the bypass lamp.
TEST_F (JackPanels, SweepLeversAndLampFollowTheirParameters)
{
    auto* sweep = placeUnit (processor, "Sweep", 3);
    settle();
    // In child order: bypass lamp, type lever, slope lever.
    std::vector<KRStateButton*> buttons;
    for (auto* c : panelAt (3)->getChildren())
        if (auto* b = dynamic_cast<KRStateButton*> (c))
            buttons.push_back (b);
    ASSERT_EQ (buttons.size(), 3u);
    EXPECT_EQ (buttons[0]->getBounds(), Bounds (76, 275, 55, 40));
    EXPECT_EQ (buttons[1]->getBounds(), Bounds (26, 246, 32, 36));
    EXPECT_EQ (buttons[2]->getBounds(), Bounds (148, 246, 32, 36));
    EXPECT_EQ (buttons[1]->getNumStates(), 3);
    EXPECT_EQ (buttons[2]->getNumStates(), 2);

    struct Case
    {
        int parameterIndex;
        float value;
        KRStateButton* button;
        int state;
    };
    const Case cases[] = {{4, 2.0f, buttons[1], 2}, {4, 1.0f, buttons[1], 1}, {5, 0.0f, buttons[2], 0}, {6, 1.0f, buttons[0], 1}};
    for (const auto& c : cases)
    {
        setUnitParameter (*sweep, c.parameterIndex, c.value);
        EXPECT_TRUE (settleUntil ([&] { return c.button->getState() == c.state; })) << c.parameterIndex << " " << c.value;
    }
}

// The rate is the beats per second times four over the note's denominator: id 3 is a quarter, so
// at 90 bpm it gives 90 / 60 = 1.5 Hz, and id 7, a third, gives 1.5 * 3 / 4 = 1.125 Hz. At 20 bpm,
// at 0 bpm and at NaN the rate is the one id 3 has at 120 bpm (2 Hz), while 20.5 bpm is taken as
// it is.
TEST (LFOTempoMenu, RatesOfTheNoteValues)
{
    struct Case
    {
        int id;
        double bpm;
        float rate;
    };
    const Case cases[] = {{3, 90.0, 1.5f},          {7, 90.0, 1.125f},       {1, 120.0, 0.5f}, {2, 120.0, 1.0f},
                          {8, 120.0, 3.0f},         {4, 120.0, 4.0f},        {9, 120.0, 6.0f}, {5, 120.0, 8.0f},
                          {10, 120.0, 12.0f},       {6, 120.0, 16.0f},       {3, 20.0, 2.0f},  {3, 0.0, 2.0f},
                          {3, std::nan (""), 2.0f}, {3, 20.5, 20.5f / 60.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (LFOPanel::tempoRate (c.id, c.bpm), c.rate) << c.id << " at " << c.bpm;

    // The menu lists them by note length.
    juce::StringArray texts;
    juce::Array<int> ids;
    const auto menu = LFOPanel::makeTempoMenu();
    // The ids are not in note order: 7 (a third) sits between 2 and 3, so a menu sorted by id
    // would list other texts.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.add (it.getItem().itemID);
        EXPECT_TRUE (it.getItem().isEnabled);
        EXPECT_FALSE (it.getItem().isTicked);
    }
    EXPECT_EQ (texts.joinIntoString (","),
               "1/1 note,1/2 note,1/3 note,1/4 note,1/6 note,1/8 note,1/12 note,1/16 note,1/24 note,1/32 note");
    EXPECT_EQ (ids, juce::Array<int> ({1, 2, 7, 3, 8, 4, 9, 5, 10, 6}));
}

// One silent block with the play head attached lets the processor take the host's 90 bpm, which
// getTempo then reports.
TEST_F (JackPanels, TempoMenuChoiceSetsTheRateAtTheHostTempo)
{
    auto* unit = placeUnit (processor, "LFO", 0);
    settle();
    TestPlayHead head;
    head.info.setBpm (90.0);
    processor.setPlayHead (&head);
    runSilentBlocks (processor, 1, 512);
    EXPECT_EQ (processor.getTempo(), 90.0);

    auto* panel = dynamic_cast<LFOPanel*> (panelAt (0));
    ASSERT_NE (panel, nullptr);
    struct Case
    {
        int id;
        float rate;
    };
    // Id 6, a 1/32 note at 90 bpm, would be 12 Hz and ends at 10 Hz, the top of the rate's range;
    // id 0 changes nothing, so the rate stays at 10.
    for (auto c : {Case {3, 1.5f}, Case {7, 1.125f}, Case {6, 10.0f}, Case {0, 10.0f}}) // 0: dismissed
    {
        panel->applyTempoItem (c.id, processor.getTempo());
        auto* rate = unit->getHostParameter (1);
        // The host parameter's value is normalised; it is mapped back to hertz linearly between
        // the parameter's minimum and maximum.
        const float normalised = static_cast<juce::AudioProcessorParameter*> (rate)->getValue();
        EXPECT_NEAR (rate->minValue + (rate->maxValue - rate->minValue) * normalised, c.rate, 1.0e-4f);
    }
    // The play head is a local of this test, so the processor must not keep pointing at it after
    // the test ends.
    processor.setPlayHead (nullptr);
}

TEST_F (JackPanels, ModulationPointersFollowTheCablesOfEachInput)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    auto* sweep = panelAt (2);
    auto& cutoffIn = jack (2, "cutoff_cv");
    auto& driveIn = jack (2, "drive_cv");
    patch (jack (0, "1x"), cutoffIn);
    patch (jack (0, "2x"), driveIn);
    EXPECT_EQ (sweep->getModulatedKnob (driveIn), childNamed<KRKnob> (*sweep, "drive"));

    // The LFO's output reaches the knob through the published block value.
    runSilentBlocks (processor, 4, 512);
    EXPECT_TRUE (
        settleUntil ([&] { return childNamed<KRKnob> (*sweep, "cutoff")->getModulationValue() != KRKnob::noModulation; }));

    // One cable out: its knob loses the pointer, the other keeps the timer.
    board().disconnectJack (cutoffIn);
    EXPECT_EQ (childNamed<KRKnob> (*sweep, "cutoff")->getModulationValue(), KRKnob::noModulation);
    EXPECT_EQ (sweep->getModulatedKnob (cutoffIn), nullptr);
    EXPECT_TRUE (sweep->isShowingModulation());
    board().disconnectJack (driveIn);
    EXPECT_FALSE (sweep->isShowingModulation());

    // The LFO's and the Dispatcher's jacks drive no knob of their own.
    EXPECT_FALSE (panelAt (0)->isShowingModulation());
}

TEST_F (JackPanels, CablesAndPointersComeBackAfterARestoreOrAReopenedEditor)
{
    place ("LFO", 0);
    place ("Dispatcher", 4);
    place ("Sweep", 6);
    patch (jack (0, "1x"), jack (4, "in"));
    patch (jack (4, "out2"), jack (6, "resonance_cv"));
    // Two blocks run before saving, so the saved state comes from a processor that has already
    // played audio.
    runSilentBlocks (processor, 2, 512);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // Shared by both reopenings: the two cables, the pointer on the resonance knob, and the jack
    // at the Dispatcher's out2 that feeds it.
    const auto check = [this]
    {
        EXPECT_EQ (surface().getConnections().size(), 2u);
        auto* sweep = panelAt (6);
        ASSERT_NE (sweep, nullptr);
        EXPECT_TRUE (sweep->isShowingModulation());
        EXPECT_EQ (sweep->getModulatedKnob (jack (6, "resonance_cv")), childNamed<KRKnob> (*sweep, "resonance"));
        EXPECT_EQ (jack (6, "resonance_cv").getConnectedJack(), &jack (4, "out2"));
    };

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    settle();
    check();

    // The state is restored while no editor exists, so the new editor must rebuild the cables and
    // pointers from the processor alone.
    editor.reset();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    editor = std::make_unique<PlexionEditor> (processor, editorScale);
    settle();
    check();
}
