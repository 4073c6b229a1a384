/*
 * Tests the Regulator, Adsr and EnvFollower panels, each two slots wide, and the value texts and
 * parsers their knobs use. A layout table names each widget in the key syntax that
 * paneltest::widget parses and gives its expected bounds in the upper and lower board rows. The
 * ScopePanels fixture places every unit before one settle, then reaches panels by slot through
 * panelAt. Other tests type text into knob captions and check the unit's saved parameters, cycle
 * the three-state remap button, and follow each scope's signal feed while bound, after unbinding,
 * after unit removal and across a state restore.
 */
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "editor/panels/AdsrPanel.h"
#include "editor/panels/EnvFollowerPanel.h"
#include "editor/panels/PanelTable.h"
#include "editor/panels/RegulatorPanel.h"
#include "engine/ValueText.h"

using namespace paneltest;

namespace
{
// One layout expectation: the panel kind, the widget key (such as "knob:gain" or "button:1") and
// its bounds in each row.
struct Placement
{
    const char* kind;
    const char* widget;
    // The two rectangles differ only for the Regulator and Adsr bottom jack and "out" label, which
    // sit 2 pixels higher in the 2-pixel-shorter lower row (327 against 325, 353 against 351).
    juce::Rectangle<int> upperRow, lowerRow;
};

// Where two-slot panels (139 wide) put their widgets in the upper board row
// (372 high) and the lower one (370 high).
const Placement scopeLayouts[] = {
    {"Regulator", "jack:0", {53, 0, 32, 32}, {53, 0, 32, 32}},
    {"Regulator", "label:in", {53, 26, 32, 15}, {53, 26, 32, 15}},
    {"Regulator", "jack:1", {53, 327, 32, 32}, {53, 325, 32, 32}},
    {"Regulator", "label:out", {53, 353, 32, 15}, {53, 351, 32, 15}},
    {"Regulator", "monitor:0", {7, 43, 125, 115}, {7, 43, 125, 115}},
    {"Regulator", "label:dim", {-1, 164, 46, 15}, {-1, 164, 46, 15}},
    {"Regulator", "button:1", {6, 179, 32, 36}, {6, 179, 32, 36}}, // dim
    {"Regulator", "label:invert", {93, 164, 46, 15}, {93, 164, 46, 15}},
    {"Regulator", "button:0", {100, 179, 32, 36}, {100, 179, 32, 36}}, // invert
    {"Regulator", "label:bipolar", {46, 164, 46, 15}, {46, 164, 46, 15}},
    {"Regulator", "button:2", {53, 179, 32, 36}, {53, 179, 32, 36}}, // remap
    {"Regulator", "label:rectify", {46, 209, 46, 15}, {46, 209, 46, 15}},
    {"Regulator", "knob:quantize", {5, 233, 64, 64}, {5, 233, 64, 64}},
    {"Regulator", "caption:quantize", {5, 289, 64, 19}, {5, 289, 64, 19}},
    {"Regulator", "knob:gain", {69, 233, 64, 64}, {69, 233, 64, 64}},
    {"Regulator", "caption:gain", {69, 289, 64, 19}, {69, 289, 64, 19}},

    {"Adsr", "jack:0", {53, 0, 32, 32}, {53, 0, 32, 32}},
    {"Adsr", "label:in", {53, 26, 32, 15}, {53, 26, 32, 15}},
    {"Adsr", "knob:threshold", {5, 33, 64, 64}, {5, 33, 64, 64}},
    {"Adsr", "caption:threshold", {5, 89, 64, 19}, {5, 89, 64, 19}},
    {"Adsr", "knob:curve", {69, 33, 64, 64}, {69, 33, 64, 64}},
    {"Adsr", "caption:curve", {69, 89, 64, 19}, {69, 89, 64, 19}},
    {"Adsr", "monitor:0", {7, 108, 125, 64}, {7, 108, 125, 64}},
    {"Adsr", "knob:attack", {5, 172, 64, 64}, {5, 172, 64, 64}},
    {"Adsr", "caption:attack", {5, 228, 64, 19}, {5, 228, 64, 19}},
    {"Adsr", "knob:decay", {69, 172, 64, 64}, {69, 172, 64, 64}},
    {"Adsr", "knob:sustain", {5, 247, 64, 64}, {5, 247, 64, 64}},
    {"Adsr", "caption:sustain", {5, 303, 64, 19}, {5, 303, 64, 19}},
    {"Adsr", "knob:release", {69, 247, 64, 64}, {69, 247, 64, 64}},
    {"Adsr", "caption:release", {69, 303, 64, 19}, {69, 303, 64, 19}},
    {"Adsr", "jack:1", {53, 327, 32, 32}, {53, 325, 32, 32}},
    {"Adsr", "label:out", {53, 353, 32, 15}, {53, 351, 32, 15}},

    {"EnvFollower", "monitor:0", {7, 20, 125, 76}, {7, 20, 125, 76}},
    {"EnvFollower", "knob:attack", {6, 98, 64, 64}, {6, 98, 64, 64}},
    {"EnvFollower", "caption:attack", {6, 154, 64, 19}, {6, 154, 64, 19}},
    {"EnvFollower", "knob:release", {68, 98, 64, 64}, {68, 98, 64, 64}},
    {"EnvFollower", "knob:low_cut", {6, 173, 64, 64}, {6, 173, 64, 64}},
    {"EnvFollower", "caption:low_cut", {6, 229, 64, 19}, {6, 229, 64, 19}},
    {"EnvFollower", "knob:high_cut", {68, 173, 64, 64}, {68, 173, 64, 64}},
    {"EnvFollower", "caption:high_cut", {68, 229, 64, 19}, {68, 229, 64, 19}},
    {"EnvFollower", "knob:amp", {37, 250, 64, 64}, {37, 250, 64, 64}},
    {"EnvFollower", "caption:amp", {37, 306, 64, 19}, {37, 306, 64, 19}},
    {"EnvFollower", "jack:0", {53, 323, 32, 32}, {53, 323, 32, 32}},
    {"EnvFollower", "label:out", {53, 347, 32, 15}, {53, 347, 32, 15}},
    {"EnvFollower", "button:0", {100, 307, 32, 36}, {100, 307, 32, 36}},
    {"EnvFollower", "label:sc", {100, 291, 32, 15}, {100, 291, 32, 15}},
};

// Fixture that places units, settles once and runs silent audio blocks through the processor.
struct ScopePanels : EditorFixture
{
    // Every panel rebuild replaces all panels: place the units first.
    void placeAll (std::initializer_list<std::pair<const char*, int>> units)
    {
        for (auto [kind, slot] : units)
            placeUnit (processor, kind, slot);
        // One settle after all placements, so any panel pointer taken afterwards belongs to the
        // final set of panels.
        settle();
    }

    // Null when the slot has no panel or holds a panel of another type, so callers assert on the
    // result.
    template <typename Panel> Panel* panel (int slot) { return dynamic_cast<Panel*> (panelAt (slot)); }

    // Each block is 512 samples of silence.
    void runBlocks (int count) { runSilentBlocks (processor, count, 512); }
};
} // namespace

TEST_F (ScopePanels, LayoutInBothRows)
{
    // Each kind goes at its column in the upper row and at column + 21 in the lower row; columns
    // step by 2 because each panel takes two slots.
    const std::pair<const char*, int> kinds[] = {{"Regulator", 0}, {"Adsr", 2}, {"EnvFollower", 4}};
    for (auto [kind, column] : kinds)
    {
        placeUnit (processor, kind, column);
        placeUnit (processor, kind, column + 21);
    }
    settle();

    for (auto& p : scopeLayouts)
    {
        // Maps the kind back to its column; this must agree with the kinds array above, or the
        // lookup hits the wrong panel.
        const int column = juce::String (p.kind) == "Regulator" ? 0 : juce::String (p.kind) == "Adsr" ? 2 : 4;
        for (int row = 0; row < 2; ++row)
        {
            SCOPED_TRACE (juce::String (p.kind) + " " + p.widget + " row " + juce::String (row));
            auto* panel = panelAt (column + 21 * row);
            ASSERT_NE (panel, nullptr);
            ASSERT_EQ (panel->getName(), p.kind);
            ASSERT_EQ (panel->getWidth(), 139);
            // 372 in the upper row, 370 in the lower.
            ASSERT_EQ (panel->getHeight(), row == 0 ? 372 : 370);
            // widget gives null for an unknown kind or an out-of-range index, hence the assert
            // before the bounds are read.
            auto* w = widget (*panel, p.widget);
            ASSERT_NE (w, nullptr);
            EXPECT_EQ (w->getBounds(), row == 0 ? p.upperRow : p.lowerRow);
        }
    }
}

TEST (ScopePanelTexts, ValueTextsAndParsers)
{
    using Format = juce::String (*) (float, float, float);
    struct Case
    {
        Format format;
        float v, min, max;
        const char* text;
    };
    // Each formatter takes (value, min, max). Texts round to one or two decimals and drop trailing
    // zeros: 0.125 gives "0.13", 0.5 gives "0.5". Quantize and EnvFollower time show the position
    // within the range, so 8 of 0..16 is "50%". An empty range (2..2) gives "0%", and -0.001 as a
    // percent gives "0%", not "-0%".
    const Case texts[] = {
        {AdsrNode::thresholdText, 0.125f, 0.0f, 1.0f, "0.13"},
        {AdsrNode::thresholdText, 0.5f, 0.0f, 1.0f, "0.5"},
        {AdsrNode::curveText, 2.25f, 0.1f, 10.0f, "2.3"},
        {AdsrNode::curveText, 1.0f, 0.1f, 10.0f, "1"},
        {AdsrNode::timeText, 25.0f, 0.0f, 5000.0f, "25ms"},
        {AdsrNode::timeText, 12.349f, 0.0f, 5000.0f, "12.3ms"},
        {AdsrNode::timeText, 1234.56f, 0.0f, 5000.0f, "1234.6ms"},
        {ValueText::percent, 0.7f, 0.0f, 1.0f, "70%"},
        {RegulatorNode::quantizeText, 8.0f, 0.0f, 16.0f, "50%"},
        {RegulatorNode::quantizeText, 2.0f, 2.0f, 2.0f, "0%"},
        {ValueText::percent, -0.125f, -2.0f, 2.0f, "-13%"},
        {ValueText::percent, -0.001f, -2.0f, 2.0f, "0%"},
        {EnvFollowerNode::timeText, 1.0f, 1.0f, 101.0f, "0%"},
        {EnvFollowerNode::timeText, 101.0f, 1.0f, 101.0f, "100%"},
        {ValueText::hertz, 499.5f, 20.0f, 20000.0f, "500hz"},
        {ValueText::hertz, 20000.0f, 20.0f, 20000.0f, "20000hz"},
        {ValueText::percent, 0.5f, 0.0f, 1.0f, "50%"},
    };
    for (auto& c : texts)
        EXPECT_EQ (c.format (c.v, c.min, c.max), c.text) << c.v;

    using Parse = float (*) (float, float, float);
    struct Typed
    {
        Parse parse;
        float n, min, max, value;
    };
    // Parsers map typed numbers back to values. quantizeFromText turns 50 of 0..16 into 8.
    // fromPercent ignores the range, so 50 gives 0.5 even for -2..2. fromPercentOfRange turns 50
    // into 1 + 0.5 × (101 − 1) = 51.
    const Typed typed[] = {
        {RegulatorNode::quantizeFromText, 50.0f, 0.0f, 16.0f, 8.0f}, {ValueText::fromPercent, 50.0f, -2.0f, 2.0f, 0.5f},
        {ValueText::fromPercent, 70.0f, 0.0f, 1.0f, 0.7f},           {ValueText::fromPercentOfRange, 50.0f, 1.0f, 101.0f, 51.0f},
        {ValueText::fromPercent, 50.0f, 0.0f, 1.0f, 0.5f},
    };
    // EXPECT_FLOAT_EQ allows a few ulps, since values such as 0.7 are not exact in float.
    for (auto& t : typed)
        EXPECT_FLOAT_EQ (t.parse (t.n, t.min, t.max), t.value) << t.n;
}

TEST_F (ScopePanels, TypedValuesReachTheUnitsParameters)
{
    placeAll ({{"Regulator", 0}, {"Adsr", 2}, {"EnvFollower", 4}});
    auto* regulator = panel<RegulatorPanel> (0);
    auto* adsr = panel<AdsrPanel> (2);
    auto* follower = panel<EnvFollowerPanel> (4);
    ASSERT_TRUE (regulator != nullptr && adsr != nullptr && follower != nullptr);

    struct Case
    {
        PXPanel* panel;
        const char* knob;
        const char* typed;
        const char* parameter;
        double expected; // NaN: the middle of the parameter's range
    };
    // NaN marks cases whose expected value depends on the knob's range; the loop swaps in the
    // middle of that range.
    const double middle = std::numeric_limits<double>::quiet_NaN();
    // The knob name and the unit parameter can differ, as with low_cut writing hp_cutoff.
    const Case cases[] = {
        {regulator, "quantize", "50", "quantize", middle}, {regulator, "gain", "50", "gain", 0.5},
        {adsr, "sustain", "70", "sustain", 0.7},           {adsr, "attack", "25", "attack", 25.0},
        {follower, "low_cut", "500", "hp_cutoff", 500.0},  {follower, "high_cut", "5000", "lp_cutoff", 5000.0},
        {follower, "release", "50", "release", middle},    {follower, "amp", "50", "amp", 0.5},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        auto* knob = knobNamed (*c.panel, c.knob);
        ASSERT_NE (knob, nullptr);
        ASSERT_NE (knob->getParameter(), nullptr);
        // The synchronous notification makes the caption's listener apply the typed text before
        // the saved state is read below.
        knob->getLabel()->setText (c.typed, juce::sendNotificationSync);
        const double expected = std::isnan (c.expected) ? (knob->getMinValue() + knob->getMaxValue()) / 2.0 : c.expected;
        // Tolerance is 0.1% of the expected value plus 1e-4, so 5000 allows about ±5 and 0.5
        // allows about ±0.0006.
        EXPECT_NEAR (unitValue (*c.panel->getNode(), c.parameter), expected, 1.0e-3 * std::abs (expected) + 1.0e-4);
    }
}

TEST_F (ScopePanels, RemapLeverStepsThroughItsThreeStates)
{
    placeAll ({{"Regulator", 0}});
    auto* regulator = panel<RegulatorPanel> (0);
    ASSERT_NE (regulator, nullptr);
    auto* remap = dynamic_cast<KRStateButton*> (widget (*regulator, "button:2"));
    // The remap button must be the draggable three-state one, not one of the on/off buttons.
    ASSERT_TRUE (remap != nullptr && remap->isDraggable());
    // The start state is taken as it stands; each click advances by one modulo 3, so from 2 the
    // states run 0, 1, 2 and three clicks come back to the start.
    const int initial = remap->getState();
    for (int i = 1; i <= 3; ++i)
    {
        kittest::click (*remap, {16.0f, 18.0f});
        EXPECT_EQ (remap->getState(), (initial + i) % 3);
        // The unit's saved "remap" value follows the button after each click.
        EXPECT_EQ ((int) unitValue (*regulator->getNode(), "remap"), (initial + i) % 3);
    }
}

TEST_F (ScopePanels, ScopesShowTheirUnitsUntilUnbound)
{
    placeAll ({{"LFO", 0}, {"Adsr", 2}, {"Regulator", 4}, {"EnvFollower", 6}});
    auto* adsr = panel<AdsrPanel> (2);
    auto* regulator = panel<RegulatorPanel> (4);
    auto* follower = panel<EnvFollowerPanel> (6);
    ASSERT_TRUE (adsr != nullptr && regulator != nullptr && follower != nullptr);
    auto& lfo = *processor.getNodeInSlot (0);
    auto& adsrUnit = *adsr->getNode();
    auto& regulatorUnit = *regulator->getNode();

    // Each scope's visualizer shares its unit's own feed object, and the shared meter tick is
    // running.
    for (PXPanel* p : {(PXPanel*) adsr, (PXPanel*) regulator, (PXPanel*) follower})
    {
        auto& view = dynamic_cast<KRSignalMonitor*> (widget (*p, "monitor:0"))->getVisualizer();
        EXPECT_NE (view.getFeed(), nullptr);
        EXPECT_EQ (view.getFeed(), p->getNode()->getSignalFeed());
        EXPECT_TRUE (p->isMeterRunning()) << "the shared tick ticks the scope";
    }

    // Unpatched, the envelope and the regulator mark their scopes idle.
    runBlocks (2);
    EXPECT_FALSE (adsr->getMonitor().getVisualizer().isSignalActive());
    EXPECT_FALSE (regulator->getMonitor().getVisualizer().isSignalActive());
    // The follower's scope reads active with no input patched, unlike the other two.
    EXPECT_TRUE (follower->getMonitor().getVisualizer().isSignalActive());

    patchCable (*jackOf (processor, lfo, "normalRate"), *jackOf (processor, adsrUnit, "in"));
    patchCable (*jackOf (processor, adsrUnit, "out"), *jackOf (processor, regulatorUnit, "in"));
    auto& adsrView = adsr->getMonitor().getVisualizer();
    // The newest index is taken before the blocks run; a changed index shows that fresh samples
    // reached the view.
    const int newest = adsrView.getNewestIndex (0);
    runBlocks (4);
    EXPECT_TRUE (adsrView.isSignalActive());
    EXPECT_TRUE (regulator->getMonitor().getVisualizer().isSignalActive());
    EXPECT_NE (adsrView.getNewestIndex (0), newest);

    // Unbound, the scope is no longer fed and its tick has nothing to do.
    adsr->unbindFromNode();
    EXPECT_TRUE (adsrView.isShowingOwnFeed());
    EXPECT_NE (adsrView.getFeed(), adsrUnit.getSignalFeed());
    EXPECT_FALSE (adsr->isMeterRunning());
    // The index when unbound; it must stay put through later blocks and a forced meter refresh.
    const int frozen = adsrView.getNewestIndex (0);
    runBlocks (4);
    // A manual meter refresh, so the unchanged index shows the view no longer reads the unit's
    // feed, not merely that no tick came.
    adsr->refreshMeters();
    EXPECT_EQ (adsrView.getNewestIndex (0), frozen);
}

TEST_F (ScopePanels, UnitRemovedWhileItsScopeRuns)
{
    placeAll ({{"LFO", 0}, {"Adsr", 2}, {"Regulator", 4}});
    auto* adsr = panel<AdsrPanel> (2);
    auto* regulator = panel<RegulatorPanel> (4);
    ASSERT_TRUE (adsr != nullptr && regulator != nullptr);
    patchCable (*jackOf (processor, *processor.getNodeInSlot (0), "normalRate"), *jackOf (processor, *adsr->getNode(), "in"));
    patchCable (*jackOf (processor, *adsr->getNode(), "out"), *jackOf (processor, *regulator->getNode(), "in"));
    runBlocks (4);

    // The units go before the old panels are unbound: the scopes keep their
    // share of the feeds (AddressSanitizer checks this path).
    auto& view = adsr->getMonitor().getVisualizer();
    board().changeUnits ([&] { processor.removeNode (2); });
    EXPECT_TRUE (board().isDetached());
    // A use count of 1 means only the old view still holds the feed after the unit was deleted.
    EXPECT_EQ (view.getFeed().use_count(), 1) << "the deleted unit let go of its feed";
    // A meter tick called straight on the detached panel must run without touching the removed
    // unit.
    adsr->timerCallback (2); // a late meter tick while detached
    runBlocks (2);

    settle();
    // After the settle, slot 2 has no panel and slot 4 holds a rebuilt Regulator panel.
    EXPECT_EQ (panelAt (2), nullptr);
    auto* rebuilt = dynamic_cast<RegulatorPanel*> (panelAt (4));
    ASSERT_NE (rebuilt, nullptr);
    runBlocks (2);
    EXPECT_FALSE (rebuilt->getMonitor().getVisualizer().isSignalActive()) << "its source is gone";

    // A state restore replaces every unit under a live scope.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    runBlocks (2);
    settle();
    ASSERT_NE (dynamic_cast<RegulatorPanel*> (panelAt (4)), nullptr);
    // After the restore, the rebuilt panel's scope is bound to the new unit's feed, not to the
    // replaced one.
    EXPECT_EQ (dynamic_cast<RegulatorPanel*> (panelAt (4))->getMonitor().getVisualizer().getFeed(),
               processor.getNodeInSlot (4)->getSignalFeed());
}
