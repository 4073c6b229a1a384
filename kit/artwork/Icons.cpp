/*
 * Builds each icon as a filled outline: the centre lines are assembled from polylines and curves,
 * then stroked() turns them into area with curved joins and rounded ends, so callers fill rather
 * than stroke them. iconPath picks the shape by id and returns from every named case.
 */
#include "kit/artwork/Icons.h"

namespace
{
// Joins the points into one open sub-path: the first starts it and each later point extends it. An
// empty list gives an empty path.
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (const auto& point : points)
    {
        if (first)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
        first = false;
    }
    return p;
}

// The equaliser icons: strokes 3 wide with round joins and ends.
juce::Path stroked (const juce::Path& centreLine, float width = 3.0f)
{
    juce::Path outline;
    // The outline comes back as a closed area, so a later fillPath draws the stroke at this width
    // whatever the caller's stroke settings.
    juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, centreLine);
    return outline;
}

// The bell: two short stubs at mid-height left and right, then a closed lens from x 6 to x 26 that
// bulges 6 units above and below the centre line at y 16. The lens starts one unit inside the left
// stub's end, and the right stub starts where the lens ends, so the stroked pieces overlap into
// one shape.
juce::Path bellLens()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 16.0f);
    p.lineTo (7.0f, 16.0f);
    p.startNewSubPath (26.0f, 16.0f);
    p.lineTo (32.0f, 16.0f);
    p.startNewSubPath (6.0f, 16.0f);
    p.cubicTo (6.0f, 16.0f, 12.199f, 10.0f, 16.0f, 10.0f);
    p.cubicTo (19.801f, 10.0f, 26.0f, 16.0f, 26.0f, 16.0f);
    p.cubicTo (26.0f, 16.0f, 19.801f, 22.0f, 16.0f, 22.0f);
    p.cubicTo (12.199f, 22.0f, 6.0f, 16.0f, 6.0f, 16.0f);
    p.closeSubPath();
    return p;
}
} // namespace

juce::Path iconPath (IconId id)
{
    switch (id)
    {
        case IconId::closeCross:
        {
            // Two separate corner-to-corner diagonals are merged into one path before stroking,
            // here 4 wide instead of the default 3.
            juce::Path cross = polyline ({{2.0f, 2.0f}, {30.0f, 30.0f}});
            cross.addPath (polyline ({{30.0f, 2.0f}, {2.0f, 30.0f}}));
            return stroked (cross, 4.0f);
        }
        case IconId::lowShelf:
        {
            // Low shelf: a flat line from the right edge meets two legs, one from y 10 and one
            // from y 22, at (17, 16). The high shelf below mirrors it about the centre, meeting at
            // x 15.
            auto p = polyline ({{32.0f, 16.0f}, {17.0f, 16.0f}});
            p.addPath (polyline ({{0.0f, 10.0f}, {12.0f, 10.0f}, {17.0f, 16.0f}}));
            p.addPath (polyline ({{0.0f, 22.0f}, {12.0f, 22.0f}, {17.0f, 16.0f}}));
            return stroked (p);
        }
        case IconId::highShelf:
        {
            auto p = polyline ({{0.0f, 16.0f}, {15.0f, 16.0f}});
            p.addPath (polyline ({{32.0f, 10.0f}, {20.0f, 10.0f}, {15.0f, 16.0f}}));
            p.addPath (polyline ({{32.0f, 22.0f}, {20.0f, 22.0f}, {15.0f, 16.0f}}));
            return stroked (p);
        }
        case IconId::bell:
            return stroked (bellLens());
        case IconId::lowCut:
            // Low cut: flat from the right edge, then a slope down to the bottom-left; the high
            // cut mirrors it to the bottom-right.
            return stroked (polyline ({{32.0f, 16.0f}, {9.0f, 16.0f}, {0.0f, 28.0f}}));
        case IconId::highCut:
            return stroked (polyline ({{0.0f, 16.0f}, {23.0f, 16.0f}, {32.0f, 28.0f}}));
    }
    // Reached only for a value outside the named enumerators.
    return {};
}
