/*
 * Exercises the editor's board, mostly through EditorFixture helpers: the logical-pixel-to-cell
 * mapping, where units may be placed, and how panels are laid out and scaled. Unit changes made on
 * the processor first detach the board. A timer then rebuilds the panels once. While the board is
 * detached, drops and removals are refused. The board is the processor's listener only while an
 * editor exists, and the power button mirrors master bypass inverted.
 */
#include <gtest/gtest.h>

#include "EditorFixture.h"

#include <thread>

TEST (BoardGrid, CellAtFollowsTheColumnRuleAndRowBands)
{
    struct Case
    {
        int x, y, column, row;
    };
    // Cells start at logical x 83 and y 101. Row 0 ends at y 471, row 1 spans 472 to 842, and x
    // 1626 is off the board. cellAt still reports columns 21 and 22 beyond the 21 placeable
    // columns.
    const Case cases[] = {
        {150, 300, 1, 0},   {145, 300, 1, 0},   {130, 300, 0, 0},    {82, 300, -1, -1}, {83, 300, 0, 0},     {150, 100, -1, -1},
        {150, 101, 1, 0},   {150, 471, 1, 0},   {150, 472, 1, 1},    {150, 842, 1, 1},  {150, 843, -1, -1},  {1528, 300, 20, 0},
        {1529, 300, 21, 0}, {1625, 700, 22, 1}, {1626, 300, -1, -1}, {700, 0, -1, -1},  {700, 1000, -1, -1}, {-10, 300, -1, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_EQ (Board::cellAt ({c.x, c.y}), juce::Point<int> (c.column, c.row));
    }
}

using BoardView = EditorFixture;

TEST_F (BoardView, CanPlaceKeepsUnitsInsideTheRowAndApart)
{
    place ("Nimbrel", 4); // columns 4 to 8 of row 0
    // Slots number 21 per row, so 21 + 10 is column 10 of row 1.
    place ("Gain", 21 + 10); // columns 10 and 11 of row 1
    struct Case
    {
        int column, row, width;
        bool fits;
    };
    // {1, 0, 3} ends at column 3, just before Nimbrel, while {2, 0, 3} reaches column 4. Width 3
    // from column 19 overruns column 20, the last placeable one. {8, 1, 2} stops beside Gain, and
    // {12, 1, 6} starts just after it.
    const Case cases[] = {
        {1, 0, 3, true},   {2, 0, 3, false},  {3, 0, 3, false},  {4, 0, 3, false},  {8, 0, 3, false},  {9, 0, 3, true},
        {0, 0, 4, true},   {0, 0, 5, false},  {19, 0, 3, false}, {19, 0, 2, true},  {19, 1, 3, false}, {19, 1, 2, true},
        {20, 0, 1, true},  {21, 0, 1, false}, {-1, 0, 1, false}, {0, -1, 1, false}, {8, 1, 2, true},   {8, 1, 3, false},
        {11, 1, 1, false}, {12, 1, 6, true},  {4, 1, 6, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.column) + ", " + juce::String (c.row) + " width " + juce::String (c.width));
        EXPECT_EQ (board().canPlace ({c.column, c.row}, c.width, nullptr), c.fits);
    }

    // A panel never stands in its own way.
    auto* nimbrel = panelAt (4);
    ASSERT_NE (nimbrel, nullptr);
    EXPECT_FALSE (board().canPlace ({6, 0}, 5, nullptr));
    // The third argument names a panel to ignore, so Nimbrel may move into columns it already
    // occupies.
    EXPECT_TRUE (board().canPlace ({6, 0}, 5, nimbrel));
}

TEST_F (BoardView, PanelsFollowTheRoundedCellEdges)
{
    struct Case
    {
        const char* kind;
        int slot;
        juce::Rectangle<int> bounds;
    };
    // Column edges lie at 83 + c × about 69.48, rounded. Column 2 falls at 221.95, so it starts at
    // 222, and widths come out as 69 or 70. Row 1 is two pixels shorter than row 0.
    const Case cases[] = {
        {"Dispatcher", 0, {83, 100, 69, 372}}, {"CVWriter", 1, {152, 100, 70, 372}},  {"Dispatcher", 2, {222, 100, 69, 372}},
        {"Tessaly", 3, {291, 100, 209, 372}},  {"Sweep", 6, {500, 100, 208, 372}},    {"Dispatcher", 20, {1473, 100, 69, 372}},
        {"Tessaly", 21, {83, 472, 208, 370}},  {"kalMuro", 24, {291, 472, 417, 370}}, {"Gain", 21 + 19, {1403, 472, 139, 370}},
    };
    for (const auto& c : cases)
        placeUnit (processor, c.kind, c.slot);
    settle();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        auto* panel = panelAt (c.slot);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getName(), c.kind);
        EXPECT_EQ (panel->getBounds(), c.bounds);
        EXPECT_TRUE (panel->getTransform() == juce::AffineTransform::scale (0.75f));
    }

    // Panels stay sorted by row, then column.
    EXPECT_EQ (panelSummary().joinIntoString (","), unitSummary().joinIntoString (","));
}

struct TinyBoardTest : EditorFixture
{
    // Builds the editor at scale 0.35 instead of the fixture's default.
    TinyBoardTest() : EditorFixture (0.35f) {}
};

TEST_F (TinyBoardTest, PanelsKeepAUsableScaleOnATinyEditor)
{
    auto* panel = place ("Gain", 0);
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->getTransform() == juce::AffineTransform::scale (0.75f));
    // The board shrinks to 0.35 of 1626, giving 569 px, while the panel transform stays at 0.75.
    EXPECT_EQ (board().getWidth(), (int) (0.35f * 1626.0f));
}

TEST_F (BoardView, ChangesWithinSixteenMillisecondsGiveOneRebuild)
{
    const int before = board().getNumPanelRebuilds();
    placeUnit (processor, "Gain", 0);
    placeUnit (processor, "LFO", 5);
    // Unit changes made directly on the processor detach the board at once, but the rebuild waits
    // for the timer.
    EXPECT_TRUE (board().isDetached());
    EXPECT_EQ (board().getNumPanelRebuilds(), before);

    // Two turns of the rebuild timer: a second rebuild would come by then.
    settle (2);
    EXPECT_EQ (board().getNumPanelRebuilds(), before + 1);
    EXPECT_FALSE (board().isDetached());
    EXPECT_EQ (panelSummary().joinIntoString (","), "Gain@0,LFO@5");
}

TEST_F (BoardView, DroppingAUnitKindCreatesItUnderThePointer)
{
    using SourceDetails = juce::DragAndDropTarget::SourceDetails;
    juce::Component source;
    // Logical (150, 300) is board pixel (112, 225) at scale 0.75.
    const SourceDetails tessaly (juce::String ("Tessaly"), &source, {112, 225});
    ASSERT_TRUE (board().isInterestedInDragSource (tessaly));

    board().itemDragMove (tessaly);
    // Board pixel (112, 225) maps to logical (150, 300), which the cellAt table places in column 1
    // of row 0.
    EXPECT_EQ (board().getDropCell(), juce::Point<int> (1, 0));
    board().itemDropped (tessaly);
    // Dropping clears the preview back to the off-board cell.
    EXPECT_EQ (board().getDropCell(), juce::Point<int> (-1, -1));
    ASSERT_NE (processor.getNodeInSlot (1), nullptr);
    EXPECT_EQ (processor.getNodeInSlot (1)->getName(), "Tessaly");
    // Host parameter names count slots from one, so the unit in slot 1 appears as slot2.
    EXPECT_EQ (processor.getHostParameter (0)->getName (64), "slot2 - delay");

    settle();
    ASSERT_NE (panelAt (1), nullptr);
    EXPECT_EQ (panelAt (1)->getBounds().getX(), 152);

    // Over a place where it does not fit, the preview stays at the last
    // fitting cell and the drop lands there.
    const SourceDetails gainFits (juce::String ("Gain"), &source, {350, 225}); // logical column 5
    // 160 / 0.75 is about 213 logical px, which falls in column 2 inside Tessaly's three columns.
    // 350 / 0.75 is about 467, which falls in column 5.
    const SourceDetails gainOverlaps (juce::String ("Gain"), &source, {160, 225}); // column 2, inside Tessaly
    board().itemDragMove (gainFits);
    board().itemDragMove (gainOverlaps);
    EXPECT_EQ (board().getDropCell(), juce::Point<int> (5, 0));
    board().itemDropped (gainOverlaps);
    EXPECT_EQ (processor.getNodeInSlot (5)->getName(), "Gain");
    // The overlapping drop landed at the remembered cell, not in the column under the pointer.
    EXPECT_EQ (processor.getNodeInSlot (2), nullptr);
}

TEST_F (BoardView, DescriptionsThatAreNoUnitKindAreRefused)
{
    using SourceDetails = juce::DragAndDropTarget::SourceDetails;
    juce::Component source;
    // Matching is by exact kind name: lowercase "tessaly", an empty string, a number and a void
    // var are all refused.
    for (const juce::var& description : {juce::var ("tessaly"), juce::var ("dummy"), juce::var (""), juce::var (3), juce::var()})
    {
        SCOPED_TRACE (description.toString());
        const SourceDetails details (description, &source, {112, 225});
        EXPECT_FALSE (board().isInterestedInDragSource (details));
        // The drop is attempted anyway; the summary check below shows that no unit was created.
        board().itemDropped (details);
    }
    EXPECT_TRUE (unitSummary().isEmpty());
}

TEST_F (BoardView, DropsAndRemovalsWaitWhileTheBoardIsDetached)
{
    auto* panel = place ("Gain", 0);
    ASSERT_NE (panel, nullptr);

    EXPECT_TRUE (panel->hitTest (30, 200));
    // nodesAboutToChange detaches the board and hides its panels from input until rebuildPanels
    // runs.
    board().nodesAboutToChange();
    EXPECT_TRUE (board().isDetached());
    EXPECT_FALSE (board().readUnits ([] {}));
    EXPECT_FALSE (panel->hitTest (30, 200)) << "no input reaches a detached panel";
    board().addUnitAt (5, 0, "LFO");
    board().removeUnitOf (*panel);
    // Neither the add nor the remove took effect while the board was detached.
    EXPECT_EQ (unitSummary().joinIntoString (","), "Gain@0");

    board().rebuildPanels();
    EXPECT_FALSE (board().isDetached());
    EXPECT_TRUE (panelAt (0)->hitTest (30, 200));
    board().addUnitAt (5, 0, "LFO");
    EXPECT_EQ (unitSummary().joinIntoString (","), "Gain@0,LFO@5");
}

TEST_F (BoardView, ClosingTheEditorLetsGoOfTheProcessor)
{
    // The editor's board registers as the processor's listener, and destroying the editor
    // unregisters it.
    EXPECT_EQ (processor.getListener(), &board());
    place ("Gain", 0);
    editor.reset();
    EXPECT_EQ (processor.getListener(), nullptr);
    placeUnit (processor, "LFO", 5); // no board to tell
    settle();

    // A new editor builds its panels from the units at once.
    editor = std::make_unique<PlexionEditor> (processor, 0.75f);
    EXPECT_EQ (panelSummary().joinIntoString (","), "Gain@0,LFO@5");
}

TEST_F (BoardView, PowerButtonIsOnWhileTheBypassIsOff)
{
    auto& power = board().getPowerButton();
    auto* bypass = processor.getHostParameter (masterBypassIndex);
    ASSERT_EQ (power.getParameter(), bypass);
    // State 1 (on) corresponds to bypass 0.
    EXPECT_EQ (power.getState(), 1);

    bypass->setValueNotifyingHost (1.0f);
    // A host-side change reaches the button only through the message loop, hence the wait.
    EXPECT_TRUE (dispatchUntil ([&] { return power.getState() == 0; }));

    // Writing the button pushes the inverted value into bypass: on clears it and off sets it to 1.
    power.setStateNotifyingHost (1);
    EXPECT_EQ (bypass->get(), 0.0f);
    power.setStateNotifyingHost (0);
    EXPECT_EQ (bypass->get(), 1.0f);
}
