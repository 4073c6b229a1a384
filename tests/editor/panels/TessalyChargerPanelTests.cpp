/*
 * Tests the Tessaly and Charger editor panels: where each places its knobs and CV jacks, how their
 * knobs turn values into text and typed text back into values, and how Tessaly's tempo menu turns
 * a note length into a delay time. The last test places both panels' units on a board and checks
 * that the panels drive those units and show LFO modulation. Layout checks find each widget by its
 * component name and compare its bounds with a table.
 */
#include "../EditorFixture.h"

#include "editor/panels/ChargerPanel.h"
#include "editor/panels/TessalyPanel.h"

namespace
{
struct Bounds
{
    const char* name;
    juce::Rectangle<int> bounds;
};

// Searches only the direct children and returns the first one whose name matches, or nullptr when
// none does.
juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}

// A missing child fails through ASSERT_NE, which returns from this helper only, so the rows after
// it go unchecked while the calling test carries on.
void expectLayout (juce::Component& panel, const std::vector<Bounds>& table)
{
    for (const auto& row : table)
    {
        auto* child = childNamed (panel, row.name);
        ASSERT_NE (child, nullptr) << row.name;
        EXPECT_EQ (child->getBounds(), row.bounds) << row.name;
    }
}

using PanelLayoutTest = EditorFixture;
} // namespace

TEST_F (PanelLayoutTest, TessalyAndChargerPlaceTheirWidgets)
{
    TessalyPanel tessaly (board());
    EXPECT_EQ (tessaly.getName(), "Tessaly");
    EXPECT_EQ (tessaly.getBounds().getWidth(), 208);
    expectLayout (tessaly, {{"delay", {44, 44, 120, 120}},
                            {"feedback", {25, 153, 64, 64}},
                            {"focus", {118, 153, 64, 64}},
                            {"mix", {25, 228, 64, 64}},
                            {"gain", {118, 228, 64, 64}},
                            {"delay_cv", {21, 13, 32, 32}},
                            {"feedback_cv", {88, 13, 32, 32}},
                            {"mix_cv", {154, 13, 32, 32}}});
    // Each label keeps its knob's x and width. The delay label's top, 149, lies inside the knob's
    // bottom edge at 44 + 120 = 164.
    EXPECT_EQ (tessaly.getKnob ("delay").getLabel()->getBounds(), juce::Rectangle<int> (44, 149, 120, 19));
    EXPECT_EQ (tessaly.getKnob ("mix").getLabel()->getBounds(), juce::Rectangle<int> (25, 284, 64, 19));

    ChargerPanel charger (board());
    EXPECT_EQ (charger.getName(), "Charger");
    expectLayout (charger, {{"drive", {72, 148, 64, 64}},
                            {"warmth", {19, 61, 64, 64}},
                            {"sag", {124, 61, 64, 64}},
                            {"volume", {19, 228, 64, 64}},
                            {"mix", {124, 228, 64, 64}},
                            {"drive_cv", {21, 13, 32, 32}},
                            {"warmth_cv", {88, 13, 32, 32}},
                            {"sag_cv", {154, 13, 32, 32}}});
    EXPECT_EQ (charger.getKnob ("drive").getLabel()->getBounds(), juce::Rectangle<int> (72, 204, 64, 19));
}

TEST_F (PanelLayoutTest, ValueTextsAndTypedValues)
{
    TessalyPanel tessaly (board());
    ChargerPanel charger (board());
    struct Case
    {
        KRKnob& knob;
        float value, min, max;
        const char* text;
    };
    // The expected texts show proportions of the range for drive, (32.5 - 1) / (64 - 1) = 0.5
    // giving 50%, and for warmth. Volume shows its value itself, so 1.2 becomes 120%, and delay
    // shows milliseconds, so 0.25 becomes 250ms.
    const std::vector<Case> texts {
        {tessaly.getKnob ("delay"), 0.25f, 0.0005f, 1.5f, "250ms"}, {tessaly.getKnob ("delay"), 0.0005f, 0.0005f, 1.5f, "1ms"},
        {tessaly.getKnob ("feedback"), 0.125f, 0.0f, 0.99f, "13%"}, {tessaly.getKnob ("gain"), 1.0f, 0.4f, 1.0f, "100%"},
        {charger.getKnob ("drive"), 1.0f, 1.0f, 64.0f, "0%"},       {charger.getKnob ("drive"), 32.5f, 1.0f, 64.0f, "50%"},
        {charger.getKnob ("warmth"), 5.0f, 0.01f, 5.0f, "100%"},    {charger.getKnob ("volume"), 1.2f, 0.2f, 1.2f, "120%"},
        {charger.getKnob ("mix"), 0.555f, 0.0f, 1.0f, "56%"},
    };
    for (const auto& c : texts)
        EXPECT_EQ (c.knob.formatter (c.value, c.min, c.max), c.text) << c.knob.getName();

    struct Typed
    {
        KRKnob& knob;
        float typed, min, max, value;
    };
    // The parser reverses this: 250 typed for delay gives 0.25 seconds and 80 for volume gives
    // 0.8. For warmth, 25 gives a quarter of its range, 0.01 + 4.99 / 4.
    const std::vector<Typed> typed {
        {tessaly.getKnob ("delay"), 250.0f, 0.0005f, 1.5f, 0.25f},
        {tessaly.getKnob ("feedback"), 40.0f, 0.0f, 0.99f, 0.4f},
        {charger.getKnob ("warmth"), 25.0f, 0.01f, 5.0f, 0.01f + (5.0f - 0.01f) / 4.0f},
        {charger.getKnob ("sag"), 100.0f, 0.0f, 0.6f, 0.6f},
        {charger.getKnob ("volume"), 80.0f, 0.2f, 1.2f, 0.8f},
    };
    for (const auto& c : typed)
        EXPECT_NEAR (c.knob.parser (c.typed, c.min, c.max), c.value, 1e-6f) << c.knob.getName();
}

TEST_F (PanelLayoutTest, TessalyTempoMenuSetsNoteValues)
{
    TessalyPanel tessaly (board());
    juce::StringArray items;
    juce::Array<int> ids;
    const auto menu = tessaly.buildTempoMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        items.add (it.getItem().text);
        ids.add (it.getItem().itemID);
        EXPECT_TRUE (it.getItem().isEnabled);
        EXPECT_FALSE (it.getItem().isTicked);
    }
    EXPECT_EQ (items, (juce::StringArray {"1/1 note", "1/2 note", "1/3 note", "1/4 note", "1/6 note", "1/8 note", "1/12 note",
                                          "1/16 note", "1/24 note", "1/32 note"}));
    // The ids do not follow display order. The straight notes 1/1 to 1/32 carry ids 1 to 6, and
    // the notes 1/3, 1/6, 1/12 and 1/24 carry ids 7 to 10.
    EXPECT_EQ (ids, (juce::Array<int> {1, 2, 7, 3, 8, 4, 9, 5, 10, 6}));

    struct Case
    {
        double tempo;
        int id;
        float seconds;
    };
    // At 120 bpm a quarter note (id 3) lasts 60 / 120 = 0.5 s and a whole note (id 1) lasts 2 s.
    // The cases expect tempos of 20 and 0 to be taken as 120 bpm, while 20.5 is used as given: 60
    // / 20.5 = 2.9268293 s. Id 0, which no item carries, gives -1.
    const std::vector<Case> cases {
        {120.0, 3, 0.5f},          {120.0, 4, 0.25f}, {90.0, 7, 0.8888889f}, {120.0, 1, 2.0f},      {120.0, 6, 0.0625f},
        {120.0, 10, 0.083333336f}, {20.0, 3, 0.5f},   {0.0, 3, 0.5f},        {20.5, 3, 2.9268293f}, {120.0, 0, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (TessalyPanel::delayForNote (c.id, c.tempo), c.seconds, 1e-6f) << c.tempo << " bpm, item " << c.id;
}

TEST_F (PanelLayoutTest, BoundPanelsDriveTheirUnitsAndShowModulation)
{
    auto* lfo = placeUnit (processor, "LFO", 10);
    placeUnit (processor, "Tessaly", 0);
    placeUnit (processor, "Charger", 3);
    settle();
    // dynamic_cast yields nullptr when the panel in a slot is of another type, so the ASSERTs
    // below stop the test before any dereference.
    auto* tessalyPanel = dynamic_cast<TessalyPanel*> (panelAt (0));
    auto* chargerPanel = dynamic_cast<ChargerPanel*> (panelAt (3));
    ASSERT_NE (tessalyPanel, nullptr);
    ASSERT_NE (chargerPanel, nullptr);
    auto* tessaly = processor.getNodeInSlot (0);
    auto* charger = processor.getNodeInSlot (3);

    // The knob labelled "volume" moves the unit's "gain"; the menu's note
    // value is clamped by the delay knob.
    chargerPanel->getKnob ("volume").setValue (0.5f, true);
    EXPECT_NEAR (charger->getParameterValue (3), 0.5f, 1e-6f);
    // A whole note at 30 bpm lasts 4 × 60 / 30 = 8 s, which is above the delay knob's maximum, so
    // parameter 0 ends at 1.5.
    tessalyPanel->applyNoteValue (1, 30.0);
    EXPECT_NEAR (tessaly->getParameterValue (0), 1.5f, 1e-6f);
    tessalyPanel->applyNoteValue (3, 120.0);
    EXPECT_NEAR (tessaly->getParameterValue (0), 0.5f, 1e-6f);

    // Cables from the LFO's outputs (widgets of their own here) into Tessaly's
    // mix and Charger's sag inputs.
    KRJack lfoOut, lfoHalf;
    lfoOut.setNodeIO (jackOf (processor, *lfo, "normalRate"));
    lfoHalf.setNodeIO (jackOf (processor, *lfo, "halfRate"));
    board().changeUnits (
        [&]
        {
            dynamic_cast<KRJack*> (childNamed (*tessalyPanel, "mix_cv"))->connect (lfoOut);
            dynamic_cast<KRJack*> (childNamed (*chargerPanel, "sag_cv"))->connect (lfoHalf);
        });
    // Only knobs whose CV jack took a cable get a modulation source; focus and volume have no
    // cable and stay null.
    EXPECT_NE (tessalyPanel->getKnob ("mix").getModulationSource(), nullptr);
    EXPECT_EQ (tessalyPanel->getKnob ("focus").getModulationSource(), nullptr);
    EXPECT_NE (chargerPanel->getKnob ("sag").getModulationSource(), nullptr);
    EXPECT_EQ (chargerPanel->getKnob ("volume").getModulationSource(), nullptr);
    EXPECT_TRUE (tessalyPanel->isShowingModulation());

    // Unplugged: the pointer goes and the timer stops.
    board().changeUnits ([&] { dynamic_cast<KRJack*> (childNamed (*tessalyPanel, "mix_cv"))->disconnect(); });
    EXPECT_EQ (tessalyPanel->getKnob ("mix").getModulationValue(), KRKnob::noModulation);
    EXPECT_FALSE (tessalyPanel->isShowingModulation());
    // Charger's sag cable is still plugged in, so Charger keeps showing modulation after Tessaly
    // stops.
    EXPECT_TRUE (chargerPanel->isShowingModulation());
    board().changeUnits ([&] { dynamic_cast<KRJack*> (childNamed (*chargerPanel, "sag_cv"))->disconnect(); });
    lfoOut.setNodeIO (nullptr);
    lfoHalf.setNodeIO (nullptr);
}
