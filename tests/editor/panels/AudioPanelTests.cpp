/*
 * Checks the audio unit panels in five areas: where their widgets sit at given widths, which unit
 * parameter and jack record each control is bound to, how knobs print and parse values, how labels
 * and toggles follow host changes, and how the level and gain-reduction meters follow mono and
 * stereo units. Layout tests use `unbound`, which builds panels without a unit. Binding tests use
 * the `AudioPanelTest` fixture, which places real units in slots and waits for the panel rebuild.
 * Panel references are taken only after that wait, because a rebuild replaces every panel. The
 * helpers in the anonymous namespace turn each check into a table of expected values walked by a
 * loop.
 */
#include <gtest/gtest.h>

#include "../EditorFixture.h"
#include "editor/panels/GainPanel.h"
#include "editor/panels/KalMuroPanel.h"
#include "editor/panels/NimbrelPanel.h"
#include "editor/panels/PalettePanel.h"
#include "editor/panels/PanelSupport.h"
#include "editor/panels/PanelTable.h"
#include "editor/panels/PressurePanel.h"
#include "editor/panels/TessalyPanel.h"
#include "engine/PXAudioParameterFloat.h"
#include "engine/ValueText.h"
#include "kit/KitTestSupport.h"
#include "units/audio/GainNode.h"
#include "units/audio/PaletteNode.h"
#include "units/audio/PressureNode.h"

#include <cmath>
#include <stdexcept>

namespace
{
// One row of a layout table: a name for the failure message, the widget under test and the
// rectangle it must occupy.
struct Placed
{
    const char* what;
    juce::Component* widget;
    juce::Rectangle<int> bounds; // at the narrower width
};

// Lays a panel out at a width and checks every widget; at the wider width of
// an odd column every x is one larger.
void expectLayout (PXPanel& panel, int width, int xShift, const std::vector<Placed>& table)
{
    // Every panel is laid out 371 high, so only the width changes between calls.
    panel.setSize (width, 371);
    panel.resized(); // also at the natural width, which setSize leaves alone
    // Bounds are compared as strings so a failure prints both rectangles. The shift lets one table
    // serve both widths: at 348 the Nimbrel bypass button expected at x 145 must sit at 146.
    for (const auto& p : table)
        EXPECT_EQ (p.widget->getBounds().toString(), p.bounds.translated (xShift, 0).toString())
            << panel.getName() << " " << p.what << " at " << width;
}

// Downcasts a panel to its concrete class so a test can reach its widgets. A wrong class throws
// instead of returning null, which ends that test at once rather than dereferencing nothing later.
template <typename Panel> Panel& as (PXPanel* panel)
{
    auto* typed = dynamic_cast<Panel*> (panel);
    if (typed == nullptr)
        throw std::runtime_error ("no panel of the expected class"); // fails the test
    return *typed;
}

// The unit parameter a control writes, from the host parameter's display name
// ("slotN - name").
juce::String boundName (PXAudioParameterFloat* parameter)
{
    // Keeps what follows the first " - ", so "slotN - pan" gives "pan". A null parameter gives
    // "(none)", so an unbound control fails with a readable name instead of crashing.
    return parameter == nullptr ? "(none)" : parameter->getDisplayName().fromFirstOccurrenceOf (" - ", false, false);
}

// Types a text into a knob's label as the user does.
void typeInto (KRKnob& knob, const juce::String& text) { knob.getLabel()->setText (text, juce::sendNotificationSync); }

// Builds a test block whose channels take the given amplitudes in order. Values beyond the channel
// count are ignored, so a mono call with {0.5, 0.25} holds only 0.5.
juce::AudioBuffer<float> constantBlock (int channels, std::initializer_list<float> values, int samples = 256)
{
    juce::AudioBuffer<float> b (channels, samples);
    int ch = 0;
    for (float v : values)
    {
        // A 750 Hz square wave (at 48 kHz) of amplitude v has an RMS of v.
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (i / 32) % 2 == 0 ? v : -v);
        // Stops once every channel has been filled; with one channel only the first value is
        // written.
        if (++ch == channels)
            break;
    }
    return b;
}
} // namespace

// Fixture that drives a real processor and board, so panels are bound to live units and their host
// parameters.
struct AudioPanelTest : EditorFixture
{
    // Places units in slots and waits for the one panel rebuild that follows
    // (every rebuild replaces all panels).
    void placeAll (std::initializer_list<std::pair<const char*, int>> units)
    {
        // Each placement starts its own rebuild; the wait below covers them all at once.
        for (const auto& [kind, slot] : units)
            placeUnit (processor, kind, slot);
        // Polls until the condition holds or the 5000 limit passes; a timeout fails the test here,
        // before any panel is touched.
        ASSERT_TRUE (kittest::dispatchUntil (
            [&]
            {
                // While the board is detached the panels may be mid-rebuild, so none of them is
                // trusted yet.
                if (board().isDetached())
                    return false;
                // A panel may exist before it is bound, so it must also report a node; otherwise
                // tests could see controls with no parameters.
                for (const auto& unit : units)
                    if (panelAt (unit.second) == nullptr || panelAt (unit.second)->getNode() == nullptr)
                        return false;
                return true;
            },
            5000));
    }

    // Shorthand for a single unit; it returns the panel from after the rebuild, never one that the
    // rebuild replaced.
    PXPanel* placeOne (const char* kind, int slot)
    {
        placeAll ({{kind, slot}});
        return panelAt (slot);
    }

    // Builds a panel of the named kind that is never bound to a unit; the caller owns it, and it
    // shows the face and labels of a panel with no values.
    std::unique_ptr<PXPanel> unbound (const juce::String& kind) { return createPanel (getUnitTypeIndex (kind), board()); }
};

// Gain opens at 139 wide, its natural width, so it is laid out only once, with no shift.
TEST_F (AudioPanelTest, GainLayout)
{
    auto panel = unbound ("Gain");
    auto& p = as<GainPanel> (panel.get());
    EXPECT_EQ (p.getName(), "Gain");
    EXPECT_EQ (p.getWidth(), 139);
    expectLayout (p, 139, 0,
                  {{"pan jack", &p.panJack, {27, 14, 32, 32}},
                   {"pan jack label", &p.panJackLabel, {22, 42, 41, 17}},
                   {"gain jack", &p.gainJack, {78, 14, 32, 32}},
                   {"gain jack label", &p.gainJackLabel, {73, 42, 41, 17}},
                   {"pan knob", &p.panKnob, {37, 68, 64, 64}},
                   {"pan label", &p.panKnobLabel, {37, 124, 64, 19}},
                   {"gain knob", &p.gainKnob, {37, 143, 64, 64}},
                   {"gain label", &p.gainKnobLabel, {37, 199, 64, 19}},
                   {"invert", &p.invertButton, {57, 227, 24, 24}},
                   {"invert caption", &p.invertLabel, {42, 248, 53, 15}},
                   {"meter", &p.meter, {19, 290, 100, 18}}});
    // The jack names are the control-voltage inputs each knob's modulation source is matched
    // against below.
    EXPECT_EQ (p.panJack.getName(), "pan_cv");
    EXPECT_EQ (p.gainJack.getName(), "gain_cv");
    // Each knob shows what its own jack brings, at twice the usual swing.
    EXPECT_EQ (p.panKnob.getModulationSource(), &p.panJack);
    EXPECT_EQ (p.gainKnob.getModulationSource(), &p.gainJack);
    EXPECT_EQ (p.panKnob.modulationDepth, 1.0f);
    EXPECT_EQ (p.gainKnob.modulationDepth, 1.0f);
}

// kalMuro is laid out at 417 only. The knob and label arrays follow parameter order, from
// num_bands at 0 to high at 10.
TEST_F (AudioPanelTest, KalMuroLayout)
{
    auto panel = unbound ("kalMuro");
    auto& p = as<KalMuroPanel> (panel.get());
    EXPECT_EQ (p.getName(), "kalMuro");
    auto& k = p.knobs;
    auto& l = p.knobLabels;
    expectLayout (p, 417, 0,
                  {{"num_bands", &k[0], {148, 19, 120, 120}},
                   {"num_bands label", &l[0], {148, 124, 120, 19}},
                   {"clarity", &k[1], {138, 143, 64, 64}},
                   {"clarity label", &l[1], {138, 205, 64, 19}},
                   {"nasal", &k[2], {212, 143, 64, 64}},
                   {"formant", &k[3], {138, 224, 64, 64}},
                   {"mix", &k[4], {212, 224, 64, 64}},
                   {"mix label", &l[4], {212, 286, 64, 19}},
                   {"attack", &k[5], {35, 143, 64, 64}},
                   {"release", &k[6], {35, 224, 64, 64}},
                   {"gain", &k[7], {318, 14, 64, 64}},
                   {"gain label", &l[7], {318, 76, 64, 19}},
                   {"low", &k[8], {318, 95, 64, 64}},
                   {"mid", &k[9], {318, 176, 64, 64}},
                   {"high", &k[10], {318, 257, 64, 64}},
                   {"high label", &l[10], {318, 319, 64, 19}},
                   {"retro lever", &p.retroSelector, {23, 76, 32, 36}},
                   {"modern", &p.modernLabel, {7, 112, 64, 14}},
                   {"retro", &p.retroLabel, {7, 61, 64, 14}},
                   {"source lever", &p.sourceSelector, {79, 76, 32, 36}},
                   {"noise", &p.noiseLabel, {63, 112, 64, 14}},
                   {"sc", &p.scLabel, {63, 61, 64, 14}},
                   {"bypass", &p.bypassButton, {180, 312, 55, 40}},
                   {"nasal jack", &p.jacks[0], {23, 18, 32, 32}},
                   {"nasal jack label", &p.jackLabels[0], {16, 44, 46, 14}},
                   {"formant jack", &p.jacks[1], {79, 18, 32, 32}},
                   {"formant jack label", &p.jackLabels[1], {72, 44, 46, 14}}});
    EXPECT_EQ (p.jacks[0].getName(), "nasal_cv");
    EXPECT_EQ (p.jacks[1].getName(), "formant_cv");
    // `knob` looks a knob up by parameter, while the arrays above index it by position; both must
    // reach the same widget.
    EXPECT_EQ (p.knob (KalMuroNode::nasalParam).getModulationSource(), &p.jacks[0]);
    EXPECT_EQ (p.knob (KalMuroNode::formantParam).getModulationSource(), &p.jacks[1]);
    // num_bands is stepped because it chooses between fixed band counts, as the typed-count test
    // shows.
    EXPECT_TRUE (p.retroSelector.isDraggable());
    EXPECT_TRUE (k[0].isStepped());
}

// 347 is an odd width, and at 348 every widget moves one pixel right, so both widths share one
// table with a shift of 1.
TEST_F (AudioPanelTest, NimbrelLayoutAtBothWidths)
{
    auto panel = unbound ("Nimbrel");
    auto& p = as<NimbrelPanel> (panel.get());
    EXPECT_EQ (p.getName(), "Nimbrel");
    auto& k = p.knobs;
    auto& l = p.knobLabels;
    const std::vector<Placed> table {{"pre_delay", &k[NimbrelNode::preDelay], {53, 9, 120, 120}},
                                     {"pre_delay label", &l[NimbrelNode::preDelay], {53, 109, 120, 19}},
                                     {"decay", &k[NimbrelNode::decay], {173, 9, 120, 120}},
                                     {"decay label", &l[NimbrelNode::decay], {173, 109, 120, 19}},
                                     {"reverse", &k[NimbrelNode::reverse], {57, 132, 64, 64}},
                                     {"reverse label", &l[NimbrelNode::reverse], {57, 188, 64, 19}},
                                     {"vibe", &k[NimbrelNode::vibe], {113, 96, 120, 120}},
                                     {"vibe label", &l[NimbrelNode::vibe], {113, 198, 120, 19}},
                                     {"damping", &k[NimbrelNode::damping], {224, 132, 64, 64}},
                                     {"damping label", &l[NimbrelNode::damping], {224, 188, 64, 19}},
                                     {"low_cut", &k[NimbrelNode::lowCut], {57, 215, 64, 64}},
                                     {"low_cut label", &l[NimbrelNode::lowCut], {57, 271, 64, 19}},
                                     {"mix", &k[NimbrelNode::mix], {141, 223, 64, 64}},
                                     {"mix label", &l[NimbrelNode::mix], {141, 279, 64, 19}},
                                     {"high_cut", &k[NimbrelNode::highCut], {224, 215, 64, 64}},
                                     {"high_cut label", &l[NimbrelNode::highCut], {224, 271, 64, 19}},
                                     {"bypass", &p.bypassButton, {145, 310, 55, 40}}};
    expectLayout (p, 347, 0, table);
    expectLayout (p, 348, 1, table);
}

// Same pattern as Nimbrel: one table at 347, then shifted by one pixel at 348.
TEST_F (AudioPanelTest, PaletteLayoutAtBothWidths)
{
    auto panel = unbound ("Palette");
    auto& p = as<PalettePanel> (panel.get());
    EXPECT_EQ (p.getName(), "Palette");
    auto& k = p.knobs;
    const std::vector<Placed> table {{"lcf_freq", &k[0], {19, 73, 64, 64}},
                                     {"lcf label", &p.knobLabels[0], {19, 129, 64, 19}},
                                     {"low_freq", &k[1], {96, 249, 64, 64}},
                                     {"low_gain", &k[2], {185, 249, 64, 64}},
                                     {"low_mid_freq", &k[3], {96, 173, 64, 64}},
                                     {"low_mid_gain", &k[4], {185, 173, 64, 64}},
                                     {"high_mid_freq", &k[5], {96, 97, 64, 64}},
                                     {"high_mid_gain", &k[6], {185, 97, 64, 64}},
                                     {"high_freq", &k[7], {96, 21, 64, 64}},
                                     {"high_gain", &k[8], {185, 21, 64, 64}},
                                     {"hcf_freq", &k[9], {19, 197, 64, 64}},
                                     {"makeup", &k[10], {261, 19, 64, 64}},
                                     {"makeup label", &p.knobLabels[10], {261, 75, 64, 19}},
                                     {"low type", &p.lowTypeButton, {161, 272, 22, 22}},
                                     {"low-mid bell", &p.lowMidBell, {161, 196, 22, 22}},
                                     {"high-mid bell", &p.highMidBell, {161, 120, 22, 22}},
                                     {"high type", &p.highTypeButton, {161, 44, 22, 22}},
                                     {"low cut", &p.lowCutPicture, {41, 58, 19, 19}},
                                     {"high cut", &p.highCutPicture, {41, 182, 19, 19}},
                                     {"meter", &p.meter, {283, 110, 24, 234}},
                                     {"bypass", &p.bypassButton, {144, 310, 55, 40}}};
    expectLayout (p, 347, 0, table);
    expectLayout (p, 348, 1, table);
}

// Unlike Nimbrel and Palette, Pressure must not move at all when one pixel is added, so both calls
// pass a shift of 0.
TEST_F (AudioPanelTest, PressureLayoutIsTheSameAt208And209)
{
    auto panel = unbound ("Pressure");
    auto& p = as<PressurePanel> (panel.get());
    EXPECT_EQ (p.getName(), "Pressure");
    auto& k = p.knobs;
    const std::vector<Placed> table {{"threshold", &k[0], {20, 22, 64, 64}},
                                     {"threshold label", &p.knobLabels[0], {20, 78, 64, 19}},
                                     {"ratio", &k[1], {123, 22, 64, 64}},
                                     {"attack", &k[2], {20, 103, 64, 64}},
                                     {"release", &k[3], {123, 103, 64, 64}},
                                     {"makeup", &k[4], {20, 184, 64, 64}},
                                     {"mix", &k[5], {123, 184, 64, 64}},
                                     {"mix label", &p.knobLabels[5], {123, 240, 64, 19}},
                                     {"meter", &p.grMeter, {94, 22, 22, 250}},
                                     {"GR", &p.grLabel, {81, 14, 46, 15}},
                                     {"sc lever", &p.sidechainButton, {36, 277, 32, 36}},
                                     {"sc", &p.scLabel, {32, 261, 40, 15}},
                                     {"lpf lever", &p.lpfButton, {139, 277, 32, 36}},
                                     {"lpf", &p.lpfLabel, {135, 261, 40, 15}},
                                     {"bypass", &p.bypassButton, {76, 285, 55, 40}}};
    expectLayout (p, 208, 0, table);
    expectLayout (p, 209, 0, table);
    // The sidechain caption is drawn in a larger font than the lpf caption.
    EXPECT_GT (p.scLabel.getFontHeight(), p.lpfLabel.getFontHeight());
}

// Every control writes the unit parameter its panel names, even where the
// knob's caption differs from it.
TEST_F (AudioPanelTest, ControlsAreBoundToTheirUnitParameters)
{
    // All five units are placed before any panel is fetched. Fetching a panel after only some
    // placements would leave a reference that the next rebuild destroys.
    placeAll ({{"Gain", 0}, {"kalMuro", 2}, {"Nimbrel", 8}, {"Pressure", 13}, {"Palette", 21}});
    auto& gain = as<GainPanel> (panelAt (0));
    auto& kal = as<KalMuroPanel> (panelAt (2));
    auto& nimbrel = as<NimbrelPanel> (panelAt (8));
    auto& pressure = as<PressurePanel> (panelAt (13));
    auto& palette = as<PalettePanel> (panelAt (21));

    // Each row pairs a control with the unit parameter name it must write. Where the caption
    // differs, the row checks the parameter name: Pressure's lpf lever must write "use_lpf".
    const std::vector<std::pair<PXAudioParameterFloat*, const char*>> table {
        {gain.panKnob.getParameter(), "pan"},
        {gain.gainKnob.getParameter(), "gain"},
        {gain.invertButton.getParameter(), "invert"},
        {kal.knob (KalMuroNode::carrierGainParam).getParameter(), "carrier_gain"},
        {kal.knob (KalMuroNode::lowGainParam).getParameter(), "low_gain"},
        {kal.knob (KalMuroNode::highGainParam).getParameter(), "high_gain"},
        {kal.knob (KalMuroNode::numBandsParam).getParameter(), "num_bands"},
        {kal.retroSelector.getParameter(), "retro"},
        {kal.sourceSelector.getParameter(), "source"},
        {kal.bypassButton.getParameter(), "bypass"},
        {nimbrel.knobs[NimbrelNode::preDelay].getParameter(), "pre_delay"},
        {nimbrel.knobs[NimbrelNode::highCut].getParameter(), "high_cut"},
        {nimbrel.bypassButton.getParameter(), "bypass"},
        {pressure.knobs[PressureNode::mix].getParameter(), "mix"},
        {pressure.sidechainButton.getParameter(), "sidechain"},
        {pressure.lpfButton.getParameter(), "use_lpf"},
        {palette.knob (PaletteNode::lcfFreq).getParameter(), "lcf_freq"},
        {palette.knob (PaletteNode::highMidGain).getParameter(), "high_mid_gain"},
        {palette.knob (PaletteNode::hcfFreq).getParameter(), "hcf_freq"},
        {palette.knob (PaletteNode::makeup).getParameter(), "makeup"},
        {palette.bypassButton.getParameter(), "bypass"},
    };
    for (const auto& [parameter, name] : table)
        EXPECT_EQ (boundName (parameter), name);

    // The jacks hold the unit's records by position: the first modulates the
    // first parameter.
    auto* gainUnit = processor.getNodeInSlot (0);
    // Pan uses the Gain unit's first jack record and gain its second, so swapping them fails here.
    EXPECT_EQ (gain.panJack.getNodeIO(), panels::jackRecordAt (processor, *gainUnit, 0));
    EXPECT_EQ (gain.gainJack.getNodeIO(), panels::jackRecordAt (processor, *gainUnit, 1));
    // Without these checks the equalities above would also pass if both sides were null.
    EXPECT_NE (gain.panJack.getNodeIO(), nullptr);
    EXPECT_NE (kal.jacks[1].getNodeIO(), nullptr);
}

// A parameter entry without its host index binds its knob to nothing rather
// than to the first host parameter; the other knobs stay bound.
TEST_F (AudioPanelTest, ParameterWithoutHostIndexLeavesItsKnobUnbound)
{
    // Tessaly has both "feedback" and "delay" parameters, so one knob can be unbound while its
    // neighbour is checked.
    auto& tessaly = as<TessalyPanel> (placeOne ("Tessaly", 0));
    auto* unit = processor.getNodeInSlot (0);
    // The host index of each parameter is stored as the pId property of its entry under params in
    // the unit's saved state.
    auto entry = unit->getStateForSaving().getChildWithName (StateKeys::params).getChildWithName ("feedback");
    ASSERT_TRUE (entry.isValid());
    // The index is kept so the second half can put it back and show that only its absence caused
    // the null.
    const auto hostIndex = entry[StateKeys::pId];

    // Unbinding first makes the next bind read the edited entry afresh.
    tessaly.unbindFromNode();
    entry.removeProperty (StateKeys::pId, nullptr);
    tessaly.bindToNode (unit);
    // With pId gone, feedback must be bound to nothing, not to host parameter 0, while delay stays
    // bound.
    EXPECT_EQ (tessaly.getKnob ("feedback").getParameter(), nullptr);
    EXPECT_NE (tessaly.getKnob ("delay").getParameter(), nullptr);

    // Restoring the index and binding again brings feedback back, so the binding depends only on
    // pId.
    tessaly.unbindFromNode();
    entry.setProperty (StateKeys::pId, hostIndex, nullptr);
    tessaly.bindToNode (unit);
    EXPECT_NE (tessaly.getKnob ("feedback").getParameter(), nullptr);
}

// Checks `withUnit` with an empty unit. Halves round away from zero (2.5 gives "3", -2.5 gives
// "-3"), trailing zeros are dropped (1.5 at 2 decimals gives "1.5", 12 gives "12"), and a value
// that rounds to zero never shows a minus sign (-0.04 at 1 decimal gives "0").
TEST (PanelNumbers, PlainNumberRoundsHalfAwayFromZero)
{
    const struct
    {
        float v;
        int decimals;
        const char* text;
    } cases[] {
        {-3.25f, 1, "-3.3"}, {3.25f, 1, "3.3"},   {0.0f, 1, "0"},        {-0.04f, 1, "0"},  {2.5f, 0, "3"},
        {-2.5f, 0, "-3"},    {1.234f, 2, "1.23"}, {1.5f, 2, "1.5"},      {4.0f, 1, "4"},    {1099.94f, 1, "1099.9"},
        {12.0f, 2, "12"},    {-50.0f, 0, "-50"},  {20000.f, 0, "20000"}, {10.04f, 1, "10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ValueText::withUnit (c.v, c.decimals, ""), c.text) << c.v << " to " << c.decimals;
}

// Value texts and typed values, through the knobs bound to real units.
TEST_F (AudioPanelTest, ValueTextsAndTypedValues)
{
    // Same placement as the binding test, so every knob below has a live parameter behind it.
    placeAll ({{"Gain", 0}, {"kalMuro", 2}, {"Nimbrel", 8}, {"Pressure", 13}, {"Palette", 21}});
    auto& gain = as<GainPanel> (panelAt (0));
    auto& kal = as<KalMuroPanel> (panelAt (2));
    auto& nimbrel = as<NimbrelPanel> (panelAt (8));
    auto& pressure = as<PressurePanel> (panelAt (13));
    auto& palette = as<PalettePanel> (panelAt (21));

    // Each row sets a knob and expects its display text. The units are lower case ("hz", "db",
    // "khz"). Fractions show as percentages (0.25 gives "25%"). Frequencies from 1000 up switch to
    // kHz with at most two decimals, so 1234 gives "1.23khz". Band counts map from a step index,
    // so 0 gives "8 bands" and 2 gives "16 bands".
    const struct
    {
        KRKnob& knob;
        float value;
        const char* text;
    } shown[] {
        {gain.panKnob, -0.5f, "-50%"},
        {gain.gainKnob, 2.0f, "200%"},
        {kal.knob (KalMuroNode::numBandsParam), 2.0f, "16 bands"},
        {kal.knob (KalMuroNode::numBandsParam), 0.0f, "8 bands"},
        {kal.knob (KalMuroNode::clarityParam), kal.knob (KalMuroNode::clarityParam).getMinValue(), "-100%"},
        {kal.knob (KalMuroNode::clarityParam),
         0.5f * (kal.knob (KalMuroNode::clarityParam).getMinValue() + kal.knob (KalMuroNode::clarityParam).getMaxValue()), "0%"},
        {kal.knob (KalMuroNode::nasalParam), kal.knob (KalMuroNode::nasalParam).getMaxValue(), "100%"},
        {kal.knob (KalMuroNode::mixParam), 0.25f, "25%"},
        {nimbrel.knobs[NimbrelNode::preDelay], 30.0f, "30ms"},
        {nimbrel.knobs[NimbrelNode::decay], 2.5f, "2.5s"},
        {nimbrel.knobs[NimbrelNode::decay], 3.0f, "3s"},
        {nimbrel.knobs[NimbrelNode::vibe], nimbrel.knobs[NimbrelNode::vibe].getMinValue(), "0%"},
        {nimbrel.knobs[NimbrelNode::vibe], nimbrel.knobs[NimbrelNode::vibe].getMaxValue(), "100%"},
        {nimbrel.knobs[NimbrelNode::lowCut], 120.4f, "120hz"},
        {pressure.knobs[PressureNode::ratio], 4.0f, "4:1"},
        {pressure.knobs[PressureNode::attack], 10.04f, "10ms"},
        {pressure.knobs[PressureNode::threshold], -12.5f, "-12.5db"},
        {pressure.knobs[PressureNode::mix], 0.5f, "50%"},
        {palette.knob (PaletteNode::highMidFreq), 1500.0f, "1.5khz"},
        {palette.knob (PaletteNode::highMidFreq), 1234.0f, "1.23khz"},
        {palette.knob (PaletteNode::highFreq), 5000.0f, "5khz"},
        {palette.knob (PaletteNode::lowGain), -3.25f, "-3.3db"},
        {palette.knob (PaletteNode::lowGain), 0.0f, "0db"},
        {palette.knob (PaletteNode::lowFreq), 60.0f, "60hz"},
    };
    for (const auto& c : shown)
    {
        // The text is read straight back after the knob is set, so it reflects the value just
        // written.
        c.knob.setValue (c.value, false);
        EXPECT_EQ (c.knob.getValueText(), c.text) << c.value;
    }

    // Typed texts are parsed in the units the knob displays. "50" on a percent knob gives 0.5.
    // "24" bands gives step 3. "-50" on bipolar formant gives a quarter of the way up its range.
    // "900" ms pre-delay is clamped to 500. "2.2" on the kHz high band gives 2200.
    const struct
    {
        KRKnob& knob;
        const char* typed;
        float expected;
    } typed[] {
        {gain.gainKnob, "50", 0.5f},
        {kal.knob (KalMuroNode::numBandsParam), "24", 3.0f},
        {kal.knob (KalMuroNode::formantParam), "-50",
         kal.knob (KalMuroNode::formantParam).getMinValue() +
             0.25f * (kal.knob (KalMuroNode::formantParam).getMaxValue() - kal.knob (KalMuroNode::formantParam).getMinValue())},
        {nimbrel.knobs[NimbrelNode::preDelay], "120", 120.0f},
        {nimbrel.knobs[NimbrelNode::preDelay], "900", 500.0f},
        {nimbrel.knobs[NimbrelNode::reverse], "50", 0.5f},
        {nimbrel.knobs[NimbrelNode::vibe], "50",
         0.5f * (nimbrel.knobs[NimbrelNode::vibe].getMinValue() + nimbrel.knobs[NimbrelNode::vibe].getMaxValue())},
        {pressure.knobs[PressureNode::mix], "50", 0.5f},
        {pressure.knobs[PressureNode::threshold], "-12.5", -12.5f},
        {palette.knob (PaletteNode::highFreq), "2.2", 2200.0f},
        {palette.knob (PaletteNode::lowFreq), "120", 120.0f},
    };
    for (const auto& c : typed)
    {
        typeInto (c.knob, c.typed);
        // The tolerance is relative, with a floor: 1e-3 for values up to 1, and 2.2 for the
        // expected 2200.
        EXPECT_NEAR (c.knob.getValue(), c.expected, 1e-3f * std::max (1.0f, std::abs (c.expected))) << c.typed;
    }
}

// A typed band count that is not one of the five keeps the current count
// instead of jumping to 32 bands; so does a text that is no number.
TEST_F (AudioPanelTest, KalMuroUnknownBandCountKeepsTheCurrentOne)
{
    // The knob starts at step 1, as the first rows show. "12", "10", "abc" and "33" all leave it
    // there, "8" moves it to 0, "0" leaves 0, and "32" moves it to 4.
    auto& kal = as<KalMuroPanel> (placeOne ("kalMuro", 0));
    auto& bands = kal.knob (KalMuroNode::numBandsParam);
    for (const auto& [typed, expected] : std::vector<std::pair<const char*, float>> {
             {"12", 1.0f}, {"10", 1.0f}, {"abc", 1.0f}, {"33", 1.0f}, {"8", 0.0f}, {"0", 0.0f}, {"32", 4.0f}})
    {
        typeInto (bands, typed);
        EXPECT_EQ (bands.getValue(), expected) << typed;
    }
    // `bandStepFor` takes a count and the current step: the exact count 16 gives step 2 whatever
    // the current one, and 16.5 matches no count, so the current 3 is returned.
    EXPECT_EQ (KalMuroNode::bandStepFor (16.0f, 0.0f), 2.0f);
    EXPECT_EQ (KalMuroNode::bandStepFor (16.5f, 3.0f), 3.0f);
}

TEST_F (AudioPanelTest, PaletteLabelsShowTheirValuesOnceBound)
{
    // Before binding, a frequency label shows only its unit and a gain label is empty; it has no
    // value to show.
    auto unboundPanel = unbound ("Palette");
    auto& before = as<PalettePanel> (unboundPanel.get());
    EXPECT_EQ (before.knobLabel (PaletteNode::lowFreq).getText(), "hz");
    EXPECT_EQ (before.knobLabel (PaletteNode::highFreq).getText(), "khz");
    EXPECT_EQ (before.knobLabel (PaletteNode::lowGain).getText(), "");

    auto& palette = as<PalettePanel> (placeOne ("Palette", 0));
    // Once bound, each label shows the parameter's current value, except makeup, which keeps its
    // name.
    const std::pair<PaletteNode::Parameter, const char*> table[] {
        {PaletteNode::lcfFreq, "20hz"},     {PaletteNode::lowFreq, "60hz"},       {PaletteNode::lowGain, "0db"},
        {PaletteNode::lowMidFreq, "220hz"}, {PaletteNode::highMidFreq, "1.5khz"}, {PaletteNode::highFreq, "5khz"},
        {PaletteNode::hcfFreq, "20khz"},    {PaletteNode::makeup, "makeup"},
    };
    for (const auto& [knob, text] : table)
        EXPECT_EQ (palette.knobLabel (knob).getText(), text);

    // A host change is shown in the label, which keeps the value from then on.
    auto* parameter = palette.knob (PaletteNode::lowFreq).getParameter();
    ASSERT_NE (parameter, nullptr);
    // The normalised position of 120 on a linear 20 to 1200 range, about 0.0847, so the label must
    // read "120hz".
    parameter->setValueNotifyingHost ((120.0f - 20.0f) / (1200.0f - 20.0f));
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return palette.knobLabel (PaletteNode::lowFreq).getText() == "120hz"; }));
    // A knob's label returns to the name on a timer of labelHoldMs: one of
    // that interval started now fires after any such timer the change started.
    EXPECT_TRUE (kittest::dispatchTimerTicks (1, KRKnob::labelHoldMs));
    // After the hold timer has fired, the label still shows the value instead of returning to its
    // unit text.
    EXPECT_EQ (palette.knobLabel (PaletteNode::lowFreq).getText(), "120hz");
}

TEST_F (AudioPanelTest, PaletteTogglesShowShelfOrBell)
{
    auto& palette = as<PalettePanel> (placeOne ("Palette", 0));
    // The low band toggle starts as a shelf and switches to a bell when clicked.
    auto& toggle = palette.lowTypeButton;
    // Pixels drawn in the toggles' gold, and where two pictures differ.
    const auto goldPixels = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 200 &&
                     image.getPixelAt (x, y).withAlpha (1.0f) == juce::Colour (0xfff0d389);
        return n;
    };
    // The off state is painted before any click, giving the shelf picture.
    const auto shelf = kittest::paintedImage (toggle);
    EXPECT_FALSE (toggle.getState());
    EXPECT_GT (goldPixels (shelf), 10);

    // The toggle is 22 by 22 in the layout, so (11, 11) clicks its centre.
    kittest::click (toggle, {11.0f, 11.0f});
    EXPECT_TRUE (toggle.getState());
    EXPECT_EQ (processor.getNodeInSlot (0)->getParameterValue (1), 1.0f); // "low_type"
    const auto bell = kittest::paintedImage (toggle);
    EXPECT_GT (goldPixels (bell), 10);
    // More than 20 changed pixels shows that the bell is drawn as a different shape, not only a
    // recoloured shelf.
    int differing = 0;
    for (int y = 0; y < bell.getHeight(); ++y)
        for (int x = 0; x < bell.getWidth(); ++x)
            differing += shelf.getPixelAt (x, y) != bell.getPixelAt (x, y);
    EXPECT_GT (differing, 20);

    // The host switches the high band to a bell: its toggle follows.
    auto* highType = panels::hostParameterFor (*processor.getNodeInSlot (0), "high_type");
    ASSERT_NE (highType, nullptr);
    highType->setValueNotifyingHost (1.0f);
    // The toggle updates only once pending messages are dispatched, so the state is polled rather
    // than read at once.
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return palette.highTypeButton.getState(); }));
}

// The meters show what the units publish: a stereo unit drives each column
// from its own channel, a mono unit both from channel 0.
TEST_F (AudioPanelTest, MetersFollowMonoAndStereoUnits)
{
    // Gain and Palette carry level meters and Pressure a gain-reduction meter; all three are
    // driven by hand below.
    placeAll ({{"Gain", 0}, {"Palette", 2}, {"Pressure", 7}});
    auto& gainPanel = as<GainPanel> (panelAt (0));
    auto& palettePanel = as<PalettePanel> (panelAt (2));
    auto& pressurePanel = as<PressurePanel> (panelAt (7));
    // The concrete unit classes are needed to feed blocks straight to `process` and to read
    // `getLevel`.
    auto* gainUnit = dynamic_cast<GainNode*> (processor.getNodeInSlot (0));
    auto* paletteUnit = dynamic_cast<PaletteNode*> (processor.getNodeInSlot (2));
    auto* pressureUnit = dynamic_cast<PressureNode*> (processor.getNodeInSlot (7));
    ASSERT_TRUE (gainUnit != nullptr && paletteUnit != nullptr && pressureUnit != nullptr);
    juce::AudioBuffer<float> side (2, 256);
    juce::MidiBuffer midi;

    // Converts an RMS amplitude to decibels: 0.5 gives about -6.02 dB and 0.25 about -12.04 dB.
    const auto dB = [] (float gain) { return 20.0f * std::log10 (gain); };
    // Stereo runs first, then every unit is prepared again for mono, so the same panels must
    // handle the channel count changing.
    for (int channels : {2, 1})
    {
        SCOPED_TRACE (channels);
        for (NodeBase* unit : std::initializer_list<NodeBase*> {gainUnit, paletteUnit, pressureUnit})
            unit->prepare (48000.0, 256, channels);
        // A hundred blocks let the meters settle. Meters are refreshed after every block, so each
        // panel reads what its unit just published.
        for (int block = 0; block < 100; ++block)
        {
            auto gainBlock = constantBlock (channels, {0.5f, 0.25f});
            gainUnit->process (gainBlock, side, midi);
            auto paletteBlock = constantBlock (channels, {0.5f, 0.25f});
            paletteUnit->process (paletteBlock, side, midi);
            // Pressure gets a loud left channel and a nearly silent right one. In stereo, channel
            // 0 must then show more gain reduction, a lower reading, than channel 1.
            auto pressureBlock = constantBlock (channels, {1.0f, 0.02f});
            pressureUnit->process (pressureBlock, side, midi);
            gainPanel.refreshMeters();
            palettePanel.refreshMeters();
            pressurePanel.refreshMeters();
        }
        // The Gain meter must read the input level of 0.5 unchanged, so Gain is expected to pass
        // the signal at unity before any knob moves.
        EXPECT_NEAR (gainPanel.meter.getLevel (0), dB (0.5f), 0.1f);
        // Palette may change the level, so its meter is compared with the level the unit itself
        // reports, not with the input.
        EXPECT_NEAR (palettePanel.meter.getLevel (0), dB (paletteUnit->getLevel (0)), 0.1f);
        EXPECT_LT (pressurePanel.grMeter.getLevel (0), -1.0f);
        // Only stereo has a separate second channel; mono is checked through its drawing below.
        if (channels == 2)
        {
            EXPECT_NEAR (gainPanel.meter.getLevel (1), dB (0.25f), 0.1f);
            EXPECT_NEAR (palettePanel.meter.getLevel (1), dB (paletteUnit->getLevel (1)), 0.1f);
            EXPECT_GT (pressurePanel.grMeter.getLevel (1), pressurePanel.grMeter.getLevel (0));
        }

        // Mono draws the second column in the first one's colours.
        for (LevelMeter* meter : {&gainPanel.meter, &palettePanel.meter})
        {
            const auto image = paintToImage (*meter);
            // The sample points depend on orientation. A vertical meter, like Palette's 24 by 234,
            // is sampled either side of its centre near the bottom. A horizontal one, like Gain's
            // 100 by 18, is sampled near its left end on the top and bottom rows.
            const bool vertical = meter->getHeight() > meter->getWidth();
            const auto first =
                vertical ? image.getPixelAt (meter->getWidth() / 2 - 4, meter->getHeight() - 4) : image.getPixelAt (3, 4);
            const auto second = vertical ? image.getPixelAt (meter->getWidth() / 2 + 4, meter->getHeight() - 4)
                                         : image.getPixelAt (3, meter->getHeight() - 5);
            EXPECT_EQ (first, juce::Colour (0xff90ee90));
            // In mono the second column must match the first one's colour.
            EXPECT_EQ (second, channels == 2 ? juce::Colour (0xff90ee90) : first);
        }
    }
}

// A meter reads its unit only while the panel is bound: unbinding stops it,
// so the rebuild's deletion of the unit is never reached by a tick.
TEST_F (AudioPanelTest, UnbindingStopsTheMeter)
{
    auto& gainPanel = as<GainPanel> (placeOne ("Gain", 0));
    auto* unit = dynamic_cast<GainNode*> (processor.getNodeInSlot (0));
    juce::AudioBuffer<float> side (2, 512);
    juce::MidiBuffer midi;
    // A full-scale block of 512 samples, enough to lift the meter above -1 dB.
    auto loud = constantBlock (2, {1.0f, 1.0f}, 512);
    unit->process (loud, side, midi);
    EXPECT_TRUE (kittest::dispatchUntil ([&] { return gainPanel.meter.getLevel (0) > -1.0f; }));

    // Unbinding must stop the meter's ticks from reading the unit, while the unit itself stays in
    // its slot.
    gainPanel.unbindFromNode();
    auto quiet = constantBlock (2, {0.0f, 0.0f}, 512);
    // The unit now publishes silence, which a meter that is still running would pick up on its
    // next tick.
    unit->process (quiet, side, midi);
    // A running meter reads its unit on every tick, and one read of silence
    // takes it from 0 dB to -10 (a tenth of the way down to -100 dB).
    EXPECT_TRUE (kittest::dispatchSharedTicksFrom (juce::Time::getMillisecondCounter(), 3));
    // The level stays above -1 dB after three ticks, so none of them read the silent unit.
    EXPECT_GT (gainPanel.meter.getLevel (0), -1.0f);
    // Unbinding also detaches the knobs from their parameters.
    EXPECT_EQ (gainPanel.panKnob.getParameter(), nullptr);
}

// The host replaces the board from its own thread while audio runs and the
// meters tick: no tick may reach a unit the restore deletes (run under ASan
// by scripts/asan.sh), and the meters run again on the final board.
TEST_F (AudioPanelTest, MeterTicksSurviveRestoresFromAnotherThread)
{
    // The two boards put different kinds in different slots, so every restore deletes units that
    // the meters may have been reading.
    const auto stateA = boardStateOf ({{"Gain", 0}, {"Pressure", 2}, {"Palette", 21}});
    const auto stateB = boardStateOf ({{"Palette", 0}, {"Gain", 7}, {"Pressure", 30}});

    HostThreads threads (processor);
    threads.runHostRounds (60,
                           [&] (int i)
                           {
                               // Even rounds restore A and odd rounds B, each from the host thread
                               // while audio and meter ticks run.
                               const auto& state = i % 2 == 0 ? stateA : stateB;
                               processor.setStateInformation (state.getData(), (int) state.getSize());
                           });
    // Lets the rebuild that follows the last restore finish, so the panels match the final board.
    settle();

    // State B stands: its Gain meter shows the signal again.
    auto* gain = dynamic_cast<GainPanel*> (panelAt (7));
    EXPECT_NE (gain, nullptr);
    // The null check comes first so the lambda never dereferences a missing panel; above -6 dB
    // shows the meter is reading live audio again.
    EXPECT_TRUE (gain != nullptr && kittest::dispatchUntil ([&] { return gain->meter.getLevel (0) > -6.0f; }));
}
