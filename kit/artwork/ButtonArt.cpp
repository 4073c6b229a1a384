#include "kit/artwork/ArtHelpers.h"
#include "kit/artwork/ControlArt.h"

#include "kit/PXFont.h"

// Lamp buttons and round switches. Every strip has four frames: off, off
// with the mouse over, on, on with the mouse over.
namespace art
{
namespace
{
constexpr juce::uint32 lampRed = 0xffff2d2d;

bool isOn (int frame) { return frame >= 2; }
bool isHover (int frame) { return frame % 2 == 1; }

// A lamp above a labelled plate, the layout of the bypass and write buttons.
void drawLampAbovePlate (juce::Image& image, float lampRadius, juce::Rectangle<float> plateInFrame, const juce::String& text,
                         float textHeight, bool bold)
{
    forEachFrame (
        image, 4,
        [&] (juce::Graphics& g, juce::Rectangle<float> bounds, int frame)
        {
            lamp (g, {bounds.getCentreX(), bounds.getY() + lampRadius + 4.0f}, lampRadius, juce::Colour (lampRed), isOn (frame));
            plate (g, plateInFrame + bounds.getPosition(), text, textHeight, bold, isHover (frame));
        });
}

// A round push switch of radius r: raised rim, face in colour, lit from the
// top left; the mouse-over frames are brighter.
void roundSwitch (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour face, bool hover)
{
    const auto e = juce::Rectangle<float> (2 * r, 2 * r).withCentre (c);
    juce::Path disc;
    disc.addEllipse (e);
    castShadow (g, disc, 2.0f, 0.65f);
    const auto tone = face.withMultipliedBrightness (hover ? 1.18f : 1.0f);
    fillLit (g, disc, e, tone.brighter (0.5f), tone.darker (0.7f));
    const auto inner = e.reduced (r * 0.2f);
    g.setGradientFill (
        juce::ColourGradient (tone.darker (0.35f), inner.getTopLeft(), tone.brighter (0.2f), inner.getBottomRight(), false));
    g.fillEllipse (inner);
    bevelRing (g, e, 1.0f, true, 0.45f);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.drawEllipse (e.expanded (0.2f), 0.6f);
}
} // namespace

void drawBypass (juce::Image& image) { drawLampAbovePlate (image, 5.0f, {4.0f, 19.0f, 47.0f, 18.0f}, "bypass", 15.0f, false); }

void drawWrite (juce::Image& image) { drawLampAbovePlate (image, 5.0f, {9.0f, 19.0f, 31.0f, 24.0f}, "W", 20.0f, true); }

void drawPower (juce::Image& image)
{
    forEachFrame (image, 4,
                  [] (juce::Graphics& g, juce::Rectangle<float> bounds, int frame)
                  {
                      const auto c = bounds.getCentre();
                      roundSwitch (g, c, 7.6f, juce::Colour (0xff4a4d52), isHover (frame));

                      // The power sign: a broken ring and a bar, glowing blue when on.
                      juce::Path sign;
                      sign.addCentredArc (c.x, c.y, 3.6f, 3.6f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
                      sign.startNewSubPath (c.x, c.y - 4.8f);
                      sign.lineTo (c.x, c.y - 0.6f);
                      const juce::PathStrokeType stroke (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
                      juce::Path outline;
                      stroke.createStrokedPath (outline, sign);
                      if (isOn (frame))
                      {
                          juce::DropShadow (juce::Colour (0xff00bfff), 3, {}).drawForPath (g, outline);
                          g.setColour (juce::Colour (0xff7fe0ff));
                      }
                      else
                      {
                          g.setColour (juce::Colour (0xffa4a8ae).withMultipliedBrightness (isHover (frame) ? 1.15f : 1.0f));
                      }
                      g.fillPath (outline);
                  });
}

void drawInvert (juce::Image& image)
{
    forEachFrame (image, 4,
                  [] (juce::Graphics& g, juce::Rectangle<float> bounds, int frame)
                  {
                      const auto c = bounds.getCentre();
                      roundSwitch (g, c, 8.6f, juce::Colour (isOn (frame) ? 0xffd42a2a : 0xff6a6e74), isHover (frame));

                      // The polarity sign: a ring crossed by a slash.
                      juce::Path sign;
                      sign.addEllipse (juce::Rectangle<float> (7.4f, 7.4f).withCentre (c));
                      sign.startNewSubPath (c.x - 3.9f, c.y + 3.9f);
                      sign.lineTo (c.x + 3.9f, c.y - 3.9f);
                      g.setColour (juce::Colours::black.withAlpha (0.45f));
                      g.strokePath (sign, juce::PathStrokeType (1.3f), juce::AffineTransform::translation (0.0f, 0.7f));
                      g.setColour (juce::Colour (0xfff2f2f2));
                      g.strokePath (sign, juce::PathStrokeType (1.3f));
                  });
}
} // namespace art
