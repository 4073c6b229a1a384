#include <gtest/gtest.h>

#include "PatchingFixture.h"
#include "editor/panels/UnitMenu.h"

#include <thread>

TEST (PatchSurfaceCurve, ControlPointsSagBelowTheMiddleLine)
{
    struct Case
    {
        juce::Point<int> start, end;
        juce::Point<int> control1, control2;
    };
    const Case cases[] = {
        {{100, 200}, {500, 200}, {200, 512}, {400, 512}}, // above the middle: pulled down to it
        {{100, 700}, {500, 700}, {200, 888}, {400, 888}}, // below: as far again below itself
        {{500, 200}, {100, 700}, {400, 512}, {200, 888}}, // right to left
        {{300, 512}, {303, 512}, {300, 512}, {303, 512}}, // a quarter of 3 is 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start.toString() + " to " + c.end.toString());
        const auto curve = PatchSurface::curveBetween (c.start, c.end, 1024);
        EXPECT_EQ (curve.start, c.start);
        EXPECT_EQ (curve.control1, c.control1);
        EXPECT_EQ (curve.control2, c.control2);
        EXPECT_EQ (curve.end, c.end);
    }
}

using Patching = PatchingFixture;

TEST_F (Patching, ADragFromAnOutputToAnInputConnectsThem)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    auto& out = jack (0, "1x");
    auto& in = jack (2, "cutoff_cv");
    const auto outId = out.getId(), inId = in.getId();

    // While the loose cable is over the input, that input is the target and lit.
    dragFrom (out, boardCentreOf (in), false);
    EXPECT_TRUE (surface().isDragging());
    EXPECT_EQ (surface().getTargetJack(), &in);
    EXPECT_TRUE (in.isHighlighted());
    EXPECT_LE (surface().getDragPosition().getDistanceFrom (board().toLogical (boardCentreOf (in))), 2);
    out.mouseUp (mouseEventAt (out, out.getLocalPoint (&board(), boardCentreOf (in))));

    EXPECT_FALSE (surface().isDragging());
    EXPECT_FALSE (in.isHighlighted()) << "the release clears the highlights";
    EXPECT_EQ (in.getNodeIO()->getConnected(), out.getNodeIO());
    EXPECT_EQ (out.getNodeIO()->getConnected(), in.getNodeIO());
    EXPECT_EQ (connectedTo (2, "cutoff"), outId);
    EXPECT_EQ (connectedTo (0, "normalRate"), inId);

    // Fresh editor: the output met first gets colour 0, the input 1.
    EXPECT_EQ (surface().getColourIndex (outId), 0);
    EXPECT_EQ (surface().getColourIndex (inId), 1);
    EXPECT_EQ (surface().getConnections(), (std::vector<std::pair<juce::String, juce::String>> {{outId, inId}}));

    // The Sweep panel shows the modulation on its cutoff knob.
    auto* sweep = panelAt (2);
    EXPECT_EQ (sweep->getModulatedKnob (in), childNamed<KRKnob> (*sweep, "cutoff"));
    EXPECT_TRUE (sweep->isShowingModulation());
}

TEST_F (Patching, ADragFromAnInputIsListedFromTheInputUntilTheNextRebuild)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    auto& out = jack (0, "2x");
    auto& in = jack (2, "drive_cv");
    patch (in, out);
    ASSERT_EQ (in.getNodeIO()->getConnected(), out.getNodeIO());
    EXPECT_EQ (surface().getConnections().front(), std::make_pair (in.getId(), out.getId()));
    EXPECT_EQ (surface().getColourIndex (in.getId()), 0);

    // Rebuilt from the registry: (output, input); the output, met for the
    // first time there, keeps its colour and lends the input the next one.
    const juce::ScopedLock sl (processor.getCallbackLock());
    board().rebuildCables();
    EXPECT_EQ (surface().getConnections().front(), std::make_pair (out.getId(), in.getId()));
    EXPECT_EQ (surface().getColourIndex (out.getId()), 1);
    EXPECT_EQ (surface().getColourIndex (in.getId()), 0) << "an output already met changes nothing";
}

TEST_F (Patching, ReleasesThatFindNoAcceptingJackConnectNothing)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    place ("Dispatcher", 5);
    place ("LFO", 7);
    auto& lfoOut = jack (0, "1x");
    auto& otherLfoOut = jack (7, "0.5x");
    auto& cutoff = jack (2, "cutoff_cv");
    auto& resonance = jack (2, "resonance_cv");
    auto& dispatcherIn = jack (5, "in");
    patch (otherLfoOut, resonance);
    ASSERT_NE (resonance.getNodeIO()->getConnected(), nullptr);

    struct Case
    {
        const char* what;
        KRJack* from;
        juce::Point<int> boardTarget;
    };
    const Case cases[] = {
        {"the background", &lfoOut, background()},
        {"another input", &cutoff, boardCentreOf (dispatcherIn)},
        {"another output", &lfoOut, boardCentreOf (otherLfoOut)},
        {"a patched input", &lfoOut, boardCentreOf (resonance)},
        {"a jack of its own panel", &jack (5, "out1"), boardCentreOf (dispatcherIn)},
        {"an empty spot of a panel", &lfoOut, boardCentreOf (*panelAt (2))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dragFrom (*c.from, c.boardTarget, false);
        EXPECT_EQ (surface().getTargetJack(), nullptr);
        for (auto* panel : {panelAt (2), panelAt (5), panelAt (7)})
            for (auto* j : panel->getJacks())
                EXPECT_FALSE (j->isHighlighted()) << j->getName();
        c.from->mouseUp (mouseEventAt (*c.from, c.from->getLocalPoint (&board(), c.boardTarget)));
        EXPECT_FALSE (surface().isDragging());
        EXPECT_EQ (surface().getConnections().size(), 1u);
        EXPECT_EQ (c.from->getNodeIO()->getConnected(), nullptr);
    }
    EXPECT_EQ (resonance.getNodeIO()->getConnected(), otherLfoOut.getNodeIO());
}

TEST_F (Patching, AJackPatchedDuringTheDragIsCheckedAgainBeforeConnecting)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    place ("LFO", 7);
    auto& out = jack (0, "1x");
    auto& in = jack (2, "cutoff_cv");
    dragFrom (out, boardCentreOf (in), false);
    ASSERT_EQ (surface().getTargetJack(), &in);

    // Something else patches the input before the release.
    board().changeUnits ([&] { in.connect (jack (7, "1x")); });
    out.mouseUp (mouseEventAt (out, out.getLocalPoint (&board(), boardCentreOf (in))));
    EXPECT_EQ (in.getNodeIO()->getConnected(), jack (7, "1x").getNodeIO());
    EXPECT_EQ (out.getNodeIO()->getConnected(), nullptr);
    EXPECT_TRUE (surface().getConnections().empty());
}

TEST_F (Patching, PickingACableUpAndDroppingItOnTheBackgroundDisconnectsBothEnds)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    place ("LFO", 7);
    auto& out = jack (0, "1x");
    auto& in = jack (2, "cutoff_cv");
    auto* sweep = panelAt (2);
    patch (out, in);
    ASSERT_TRUE (sweep->isShowingModulation());

    // Grabbed at the input: the loose cable hangs from the output.
    dragFrom (in, background(), false);
    EXPECT_EQ (surface().getDraggedJack(), &out);
    EXPECT_EQ (in.getNodeIO()->getConnected(), nullptr);
    EXPECT_EQ (out.getNodeIO()->getConnected(), nullptr);
    EXPECT_TRUE (surface().getConnections().empty()) << "the cable list was rebuilt without it";
    EXPECT_FALSE (sweep->isShowingModulation());
    EXPECT_EQ (childNamed<KRKnob> (*sweep, "cutoff")->getModulationValue(), KRKnob::noModulation);

    in.mouseUp (mouseEventAt (in, in.getLocalPoint (&board(), background())));
    EXPECT_FALSE (surface().isDragging());
    EXPECT_EQ (connectedTo (2, "cutoff"), "-1");
    EXPECT_EQ (connectedTo (0, "normalRate"), "-1");

    // Picked up at the output end, the cable hangs from the input and can be
    // plugged into another output.
    auto& otherOut = jack (7, "2x");
    patch (out, in);
    dragFrom (out, boardCentreOf (otherOut), false);
    EXPECT_EQ (surface().getDraggedJack(), &in);
    EXPECT_EQ (surface().getTargetJack(), &otherOut);
    out.mouseUp (mouseEventAt (out, out.getLocalPoint (&board(), boardCentreOf (otherOut))));
    EXPECT_EQ (in.getNodeIO()->getConnected(), otherOut.getNodeIO());
    EXPECT_EQ (out.getNodeIO()->getConnected(), nullptr);
}

// A unit removed through the editor takes its cables with it: the unit at the
// other end keeps no cable to a jack that is gone, on the screen, in the
// engine or in what is saved, which is the board that never had the cable.
TEST_F (Patching, RemovingAPatchedUnitUnplugsTheUnitAtTheOtherEnd)
{
    const auto emptyBoard = saveState (processor);
    const auto sweepAlone = renumberJackIds (boardStateOf ({{"Sweep", 2}}));

    // The user's ways of removing a unit, each on the panel given.
    struct Case
    {
        const char* how;
        std::function<void (PXPanel&)> remove;
    };
    const Case cases[] = {
        {"the Delete key on the panel",
         [] (PXPanel& panel) { panel.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &panel); }},
        {"the panel menu's Remove", [] (PXPanel& panel) { UnitMenu::perform (panel, UnitMenu::remove); }},
        {"the editor's Delete key on the selected panel",
         [this] (PXPanel& panel)
         {
             // A click on the panel's own body, away from its controls,
             // selects it.
             for (int y = 20; y < panel.getHeight() && !panel.isSelected(); y += 10)
                 for (int x = 5; x < panel.getWidth() && !panel.isSelected(); x += 5)
                     if (panel.getComponentAt (juce::Point<int> (x, y)) == &panel)
                         panel.mouseUp (mouseEventAt (panel, {x, y}));
             ASSERT_TRUE (panel.isSelected());
             EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        place ("LFO", 0);
        place ("Sweep", 2);
        patch (jack (0, "1x"), jack (2, "cutoff_cv"));
        ASSERT_NE (connectedTo (2, "cutoff"), "-1");

        c.remove (*panelAt (0));
        settle();
        ASSERT_EQ (unitSummary().joinIntoString (","), "Sweep@2");
        EXPECT_EQ (connectedTo (2, "cutoff"), juce::String ("-1"));
        EXPECT_EQ (jack (2, "cutoff_cv").getNodeIO()->getConnected(), nullptr);
        EXPECT_TRUE (surface().getConnections().empty());
        EXPECT_FALSE (panelAt (2)->isShowingModulation());
        EXPECT_TRUE (renumberJackIds (saveState (processor)) == sweepAlone) << "the saved board is not the Sweep alone";

        processor.setStateInformation (emptyBoard.getData(), (int) emptyBoard.getSize());
        settle();
    }
}

TEST_F (Patching, TheSixteenthJackMetWrapsToTheFirstColour)
{
    const std::pair<const char*, int> units[] = {{"LFO", 0}, {"LFO", 2}, {"Sweep", 4}, {"Sweep", 7}, {"Dispatcher", 10}};
    for (auto [kind, slot] : units)
        place (kind, slot);

    // Every released drag colours its jack, connected or not.
    std::vector<KRJack*> all;
    for (int slot : {0, 2, 4, 7, 10})
        for (auto* j : panelAt (slot)->getJacks())
            all.push_back (j);
    ASSERT_GE (all.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
    {
        dragFrom (*all[i], background());
        EXPECT_EQ (surface().getColourIndex (all[i]->getId()), (int) (i % PatchSurface::paletteSize));
    }
}

TEST_F (Patching, CablesAreDrawnAsTranslucentCurvesWithOpaquePlugs)
{
    place ("LFO", 0);
    place ("Sweep", 2);
    auto& out = jack (0, "1x");
    auto& in = jack (2, "cutoff_cv");
    patch (out, in);

    // The layer alone, at logical size: the cable over transparency.
    const auto image = surface().createComponentSnapshot (surface().getLocalBounds(), true, 1.0f);
    const auto curve = PatchSurface::curveBetween (surface().centreOf (out), surface().centreOf (in), 1024);
    const auto middle =
        (curve.start.toFloat() + curve.control1.toFloat() * 3.0f + curve.control2.toFloat() * 3.0f + curve.end.toFloat()) / 8.0f;
    const auto cable = image.getPixelAt (juce::roundToInt (middle.x), juce::roundToInt (middle.y));
    EXPECT_EQ (cable.getAlpha(), PatchSurface::cableAlpha);
    // The output's colour, palette 0 (within rounding of the premultiplied pixel).
    const juce::Colour first (0xffe6a46e);
    EXPECT_NEAR (cable.getRed(), first.getRed(), 3);
    EXPECT_NEAR (cable.getGreen(), first.getGreen(), 3);
    EXPECT_NEAR (cable.getBlue(), first.getBlue(), 3);

    for (auto* end : {&out, &in})
        EXPECT_EQ (image.getPixelAt (surface().centreOf (*end).x, surface().centreOf (*end).y), juce::Colour (0xffe6a46e));
    // The plug is the jack reduced by 10 on every side: 12 of 32.
    const auto c = surface().centreOf (in);
    EXPECT_EQ (image.getPixelAt (c.x - 5, c.y).getAlpha(), 0xff);
    EXPECT_EQ (image.getPixelAt (c.x, c.y - 8), juce::Colour()) << "above the plug, beside the cable";
}

// A host restore or a removal during a cable drag deletes the jacks the
// drag holds: the rebuild ends the drag first, and nothing reads the freed
// records in between.
TEST_F (Patching, ARebuildDuringACableDragEndsIt)
{
    juce::MemoryBlock emptyBoard;
    processor.getStateInformation (emptyBoard);

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the cable's unit removed", [this] { processor.removeNode (0); }},
        {"the target's unit removed", [this] { processor.removeNode (2); }},
        {"a state restored", [&] { processor.setStateInformation (emptyBoard.getData(), (int) emptyBoard.getSize()); }},
        {"a state restored by the host's thread",
         [&]
         {
             std::thread host ([&] { processor.setStateInformation (emptyBoard.getData(), (int) emptyBoard.getSize()); });
             host.join();
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        place ("LFO", 0);
        place ("Sweep", 2);
        place ("Dispatcher", 6);
        patch (jack (0, "0.5x"), jack (6, "in"));
        auto& out = jack (0, "1x");
        auto& in = jack (2, "cutoff_cv");
        dragFrom (out, boardCentreOf (in), false);
        ASSERT_TRUE (surface().isDragging());

        c.change();
        // Detached, the old panels still on screen: painting reads no record
        // and adds nothing to the registry.
        EXPECT_TRUE (board().isDetached());
        const auto registrySize = processor.getJacks().size();
        surface().createComponentSnapshot (surface().getLocalBounds(), true, 0.25f);
        EXPECT_EQ (processor.getJacks().size(), registrySize);

        settle();
        EXPECT_FALSE (surface().isDragging());
        EXPECT_EQ (surface().getDraggedJack(), nullptr);
        EXPECT_EQ (surface().getTargetJack(), nullptr);
        surface().createComponentSnapshot (surface().getLocalBounds(), true, 0.25f);

        processor.setStateInformation (emptyBoard.getData(), (int) emptyBoard.getSize());
        settle();
    }
}
