#include "kit/artwork/ArtHelpers.h"
#include "kit/artwork/ControlArt.h"

#include "kit/PXFont.h"

namespace art
{
namespace
{
// A soft shadow or glow of a shape in the 1024-unit logo space. Blurring at
// full size is slow (hundreds of milliseconds for the whole logo), so the
// blur runs on a quarter-size layer that is then drawn smoothly enlarged.
void softLayer (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius, juce::Point<float> offset = {})
{
    constexpr float reduction = 0.25f;
    juce::Image layer (juce::Image::ARGB, 256, 256, true);
    {
        juce::Graphics lg (layer);
        juce::Path small (shape);
        small.applyTransform (juce::AffineTransform::translation (offset).scaled (reduction));
        juce::DropShadow (colour, juce::jmax (1, juce::roundToInt (radius * reduction)), {}).drawForPath (lg, small);
    }
    g.drawImage (layer, juce::Rectangle<float> (0.0f, 0.0f, 1024.0f, 1024.0f));
}
} // namespace

// The product mark: a dark disc in a blue-to-pink ring, and a "P" drawn as
// one patch cable between two jacks.
void drawLogo (juce::Image& image)
{
    juce::Graphics g (image);
    const float s = (float) image.getWidth() / 1024.0f;
    g.addTransform (juce::AffineTransform::scale (s));
    const juce::Point<float> c (512.0f, 512.0f);

    const auto disc = juce::Rectangle<float> (900.0f, 900.0f).withCentre (c);
    juce::Path discPath;
    discPath.addEllipse (disc);
    softLayer (g, discPath, juce::Colours::black.withAlpha (0.6f), 40.0f, {0.0f, 16.0f});
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff30343b), disc.getTopLeft(), juce::Colour (0xff111215),
                                             disc.getBottomRight(), false));
    g.fillPath (discPath);

    juce::ColourGradient ringColours (juce::Colour (0xff00bfff), disc.getTopLeft(), juce::Colour (0xffcc2f88),
                                      disc.getBottomRight(), false);
    g.setGradientFill (ringColours);
    g.drawEllipse (disc.reduced (28.0f), 40.0f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (disc.reduced (8.0f), 6.0f);

    // The cable: up the stem, round the bowl, back to the stem.
    juce::Path cable;
    cable.startNewSubPath (400.0f, 770.0f);
    cable.lineTo (400.0f, 300.0f);
    cable.lineTo (560.0f, 300.0f);
    cable.cubicTo (700.0f, 300.0f, 700.0f, 560.0f, 560.0f, 560.0f);
    cable.lineTo (470.0f, 560.0f);
    juce::Path stroked;
    juce::PathStrokeType (78.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, cable);
    softLayer (g, stroked, juce::Colours::black.withAlpha (0.7f), 24.0f, {10.0f, 14.0f});
    const auto sb = stroked.getBounds();
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xfff4f6f8), sb.getTopLeft(), juce::Colour (0xffa9b0b9), sb.getBottomRight(), false));
    g.fillPath (stroked);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.strokePath (cable, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (-14.0f, -14.0f));

    // Jack plugs at both ends of the cable.
    for (auto [p, colour] : {std::pair {juce::Point<float> (400.0f, 770.0f), 0xff00bfffu},
                             std::pair {juce::Point<float> (470.0f, 560.0f), 0xffcc2f88u}})
    {
        const auto plug = juce::Rectangle<float> (120.0f, 120.0f).withCentre (p);
        juce::Path plugPath;
        plugPath.addEllipse (plug);
        softLayer (g, plugPath, juce::Colour (colour).withAlpha (0.8f), 40.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (colour).brighter (0.6f), plug.getTopLeft(),
                                                 juce::Colour (colour).darker (0.6f), plug.getBottomRight(), false));
        g.fillPath (plugPath);
        g.setColour (juce::Colour (0xff111215));
        g.fillEllipse (plug.reduced (38.0f));
    }
}

// The envelope monitor's watermark: an attack-decay-sustain-release sketch
// and the word "ADSR", white on transparent (the panel draws it faint).
void drawMonitorEmblem (juce::Image& image)
{
    juce::Graphics g (image);
    juce::Path envelope;
    envelope.startNewSubPath (1.5f, 21.5f);
    envelope.lineTo (7.0f, 3.0f);
    envelope.quadraticTo (9.0f, 11.0f, 13.0f, 11.0f);
    envelope.lineTo (20.0f, 11.0f);
    envelope.quadraticTo (22.0f, 20.0f, 26.0f, 21.5f);
    g.setColour (juce::Colours::white);
    g.strokePath (envelope, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (pxFont (15.0f, true));
    g.drawText ("ADSR", juce::Rectangle<float> (28.0f, 0.0f, 36.0f, 24.0f), juce::Justification::centred, false);
}
} // namespace art
