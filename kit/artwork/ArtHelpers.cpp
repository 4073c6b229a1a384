/*
 * Paints the artwork's recurring parts (soft shadows, lit fills, bevelled rims, metal discs, nuts,
 * lamps and labelled plates) straight into the caller's Graphics context. Each function that fills
 * or strokes sets its own colour, gradient or font first and does not restore the previous one, so
 * a caller that relies on its own settings afterwards must set them again or save the state.
 * hexNut, lamp and plate cast their shadow before their body, so the body covers the shadow's
 * inner part and only the blurred edge shows. metalDisc draws its rim with bevelRing.
 */
#include "kit/artwork/ArtHelpers.h"

#include "kit/PXFont.h"

namespace art
{
juce::Rectangle<float> frameBounds (const juce::Image& strip, int numFrames, int index)
{
    // Integer division: a 64 x 192 strip of 3 frames gives h = 64, so index 2 is (0, 128, 64, 64).
    // When the height does not divide evenly, the rows left over are never part of a frame.
    const int h = strip.getHeight() / numFrames;
    return juce::Rectangle<int> (0, index * h, strip.getWidth(), h).toFloat();
}

void castShadow (juce::Graphics& g, const juce::Path& shape, float blur, float alpha, juce::Point<int> offset)
{
    // The blur is rounded to a whole radius, so 2.0 gives 2. The default offset {1, 1} moves the
    // shadow one pixel right and down, away from the top-left light.
    juce::DropShadow (juce::Colours::black.withAlpha (alpha), juce::roundToInt (blur), offset).drawForPath (g, shape);
}

void fillLit (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> bounds, juce::Colour light, juce::Colour dark)
{
    // The gradient spans the given bounds, not the path's own. Several shapes filled with the same
    // bounds therefore share one continuous light.
    g.setGradientFill (juce::ColourGradient (light, bounds.getTopLeft(), dark, bounds.getBottomRight(), false));
    g.fillPath (shape);
}

void bevelRing (juce::Graphics& g, juce::Rectangle<float> e, float thickness, bool raised, float strength)
{
    const auto lit = juce::Colours::white.withAlpha (strength);
    const auto shade = juce::Colours::black.withAlpha (strength);
    // raised puts the light colour at the top-left corner and the shade at the bottom-right; false
    // swaps them, so the rim looks sunk.
    g.setGradientFill (
        juce::ColourGradient (raised ? lit : shade, e.getTopLeft(), raised ? shade : lit, e.getBottomRight(), false));
    // Reducing by half the thickness keeps the centred stroke inside e: thickness 1 on a 20-pixel
    // ellipse strokes a 19-pixel one.
    g.drawEllipse (e.reduced (thickness * 0.5f), thickness);
}

void metalDisc (juce::Graphics& g, juce::Point<float> c, float r, float brightness)
{
    const auto e = juce::Rectangle<float> (2 * r, 2 * r).withCentre (c);
    const auto tone = [brightness] (int v)
    {
        // Each grey step is scaled by brightness and clamped: with brightness 1.2, 222 becomes 266
        // and is clamped to 255.
        const auto b = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) v * brightness));
        // Blue gets 6 more than red and green, capped at 255, so tone (222) at brightness 1 is
        // (222, 222, 228).
        return juce::Colour (b, b, (juce::uint8) juce::jmin (255, b + 6));
    };
    juce::ColourGradient metal (tone (222), e.getTopLeft(), tone (88), e.getBottomRight(), false);
    // Two close stops at 0.45 and 0.55 give a sharper change of tone across the middle diagonal.
    metal.addColour (0.45, tone (176));
    metal.addColour (0.55, tone (140));
    g.setGradientFill (metal);
    g.fillEllipse (e);
    // The rim and the outline come after the fill so that they stay on top. The outline sits a
    // quarter pixel outside the disc.
    bevelRing (g, e, 1.0f, true, 0.45f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (e.expanded (0.25f), 0.6f);
}

void hexNut (juce::Graphics& g, juce::Point<float> c, float r)
{
    juce::Path hex;
    // A start angle of pi / 6 puts the corners at left and right, leaving flat edges at the top
    // and bottom.
    hex.addPolygon (c, 6, r, juce::MathConstants<float>::pi / 6.0f);
    castShadow (g, hex, 2.0f, 0.55f);
    const auto b = hex.getBounds();
    juce::ColourGradient metal (juce::Colour (0xffd9dce1), b.getTopLeft(), juce::Colour (0xff55585d), b.getBottomRight(), false);
    metal.addColour (0.5, juce::Colour (0xff9a9ea4));
    g.setGradientFill (metal);
    g.fillPath (hex);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.strokePath (hex, juce::PathStrokeType (0.7f));
}

void lamp (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour colour, bool lit)
{
    const auto lens = juce::Rectangle<float> (2 * r, 2 * r).withCentre (c);
    // Bezel: a dark metal ring sunk into the panel.
    const auto bezel = lens.expanded (1.6f);
    juce::Path bezelPath;
    bezelPath.addEllipse (bezel);
    // The shadow goes under the bezel first; the bezel fill then covers its inner part.
    castShadow (g, bezelPath, 2.0f, 0.5f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8d9096), bezel.getTopLeft(), juce::Colour (0xff1c1d20),
                                             bezel.getBottomRight(), false));
    g.fillEllipse (bezel);

    if (lit)
    {
        juce::Path glow;
        glow.addEllipse (lens);
        // The glow is a coloured drop shadow with no offset, so it spreads evenly around the lens.
        // Its radius grows with the lens: r = 5 gives 8.
        juce::DropShadow (colour.withAlpha (0.85f), juce::roundToInt (r * 1.6f), {}).drawForPath (g, glow);
        // A radial gradient centred up and left of the lens middle. It reaches the darker tone at
        // (c + r, c + r).
        juce::ColourGradient core (colour.brighter (0.9f), c.translated (-r * 0.3f, -r * 0.3f), colour.darker (0.35f),
                                   c.translated (r, r), true);
        g.setGradientFill (core);
    }
    else
    {
        // Unlit, both ends are much darker and the near end is desaturated, so the lens still
        // shows its colour faintly.
        juce::ColourGradient core (colour.darker (1.6f).withMultipliedSaturation (0.7f), c.translated (-r * 0.3f, -r * 0.3f),
                                   colour.darker (4.0f), c.translated (r, r), true);
        g.setGradientFill (core);
    }
    g.fillEllipse (lens);

    // The glass catches the light at the top left.
    const auto spot = juce::Rectangle<float> (r * 0.9f, r * 0.6f).withCentre (c.translated (-r * 0.35f, -r * 0.45f));
    // A radial fade from the spot's centre that is clear at its top-left corner. It is brighter on
    // a lit lamp: 0.75 against 0.35.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (lit ? 0.75f : 0.35f), spot.getCentre(),
                                             juce::Colours::white.withAlpha (0.0f), spot.getTopLeft(), true));
    g.fillEllipse (spot);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The thin outline is drawn last, so it stays crisp over the glow and the highlight.
    g.drawEllipse (lens, 0.6f);
}

void plate (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& text, float textHeight, bool bold, bool hover)
{
    juce::Path body;
    body.addRoundedRectangle (b, 3.0f);
    // The offset (1, 2) drops the shadow further down than the default, for a plate that stands
    // higher off the panel.
    castShadow (g, body, 3.0f, 0.6f, {1, 2});
    // Hover brightens every face tone by 18%, capped at full brightness by jmin.
    const float lift = hover ? 1.18f : 1.0f;
    auto tone = [lift] (juce::uint32 argb)
    {
        const juce::Colour c (argb);
        return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * lift));
    };
    // The gradient runs straight down, from the top-left corner to the bottom-left corner. A stop
    // at 8% keeps the upper edge light.
    juce::ColourGradient face (tone (0xff54585e), b.getTopLeft(), tone (0xff2a2c30), b.getBottomLeft(), false);
    face.addColour (0.08, tone (0xff4c5056));
    g.setGradientFill (face);
    g.fillPath (body);

    // Top edge highlight and a dark outline.
    g.setColour (juce::Colours::white.withAlpha (0.28f));
    // drawHorizontalLine takes a whole pixel row. The line is one row under the rounded top and
    // inset 3 pixels on each side, so it stays inside the 3-pixel corners.
    g.drawHorizontalLine (juce::roundToInt (b.getY()) + 1, b.getX() + 3.0f, b.getRight() - 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.strokePath (body, juce::PathStrokeType (0.8f));

    g.setFont (pxFont (textHeight, bold));
    // Engraved: a dark line under the light text.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The same text, one pixel lower and dark, is drawn first. The light copy drawn over it then
    // seems cut into the plate.
    g.drawText (text, b.translated (0.0f, 1.0f), juce::Justification::centred, false);
    g.setColour (juce::Colour (0xffe6e8eb).withAlpha (hover ? 1.0f : 0.88f));
    g.drawText (text, b, juce::Justification::centred, false);
}
} // namespace art
