#include "kit/KRKnob.h"

#include "engine/NumberText.h"
#include "engine/PXAudioParameterFloat.h"
#include "kit/KRJack.h"
#include "kit/KRLabel.h"
#include "kit/PXFont.h"
#include "kit/WaveformIcon.h"
#include "kit/artwork/Artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// The root of a t^2 + b t + c = 0 the value curve uses (the linear solution
// when a is nearly 0).
float solveQuadratic (float a, float b, float c) noexcept
{
    if (a > -0.0001f && a < 0.0001f)
        return -c / b;
    const float q = std::sqrt (b * b - 4.0f * a * c);
    return (q - b) / (2.0f * a);
}

bool hasRange (float min, float max) noexcept { return max > min; }

// Raised to the minimum first, then lowered to the maximum (no assertion for
// an empty or inverted range).
float limitTo (float min, float max, float v) noexcept { return std::min (std::max (v, min), max); }

// The unit texts value texts end with that a typed text may carry too, with
// their factor to the family's base unit (time in ms, frequency in hz).
struct UnitText
{
    const char* text;
    int family;
    float factor;
};
constexpr UnitText unitTexts[] {{"ms", 0, 1.0f},     {"s", 0, 1000.0f}, {"hz", 1, 1.0f},
                                {"khz", 1, 1000.0f}, {"%", 2, 1.0f},    {"db", 3, 1.0f}};

const UnitText* findUnitText (const juce::String& text)
{
    for (const auto& unit : unitTexts)
        if (text == unit.text)
            return &unit;
    return nullptr;
}

// The unit text a text ends with: its trailing letters and "%".
juce::String trailingUnit (const juce::String& text)
{
    const auto trimmed = text.trim().toLowerCase();
    int start = trimmed.length();
    while (start > 0 && (juce::CharacterFunctions::isLetter (trimmed[start - 1]) || trimmed[start - 1] == '%'))
        --start;
    return trimmed.substring (start);
}

// A typed number n in the unit the knob's value text shows: a typed unit of
// the same family is converted (1.5s typed where ms are shown gives 1500); a
// unit the knob does not show is refused (NaN); a bare number, or one with a
// text that is no unit, stays as typed.
float inShownUnit (float n, const juce::String& typed, const juce::String& shown)
{
    const auto* from = findUnitText (trailingUnit (typed));
    if (from == nullptr)
        return n;
    const auto* to = findUnitText (trailingUnit (shown));
    if (to == nullptr || to->family != from->family)
        return std::numeric_limits<float>::quiet_NaN();
    return n * from->factor / to->factor;
}

// The pointers are drawn in square frames (39 and 43 pixels) whose middle
// row lies on the knob's centre; only the part a bar covers is kept (with a
// pixel around it for the edge smoothing), so that a turning pointer is
// resampled, and repainted, over its bar alone.
constexpr int pointerSize = 39;
constexpr int modulationPointerSize = 43;
const juce::Rectangle<int> pointerBar (16, 0, 8, 17);
const juce::Rectangle<int> modulationPointerBar (15, 0, 9, 11);
constexpr int frameSize = 64;
constexpr float pointerCorner = 2.4533334f;
// The x of both pointer bars' middle line in their images.
constexpr float pointerAxis = 19.75f;
} // namespace

KRKnob::KRKnob()
    : knobImage (getArtwork (AssetId::knob0)),
      pointerImage (juce::Image::ARGB, pointerBar.getWidth(), pointerBar.getHeight(), true),
      scaleImage (juce::Image::ARGB, 120, 120, true),
      modulationPointerImage (juce::Image::ARGB, modulationPointerBar.getWidth(), modulationPointerBar.getHeight(), true)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Painting stays clipped to the knob: a frame repaints many small areas
    // (pointers, scopes, meters), and every rotated or scaled image drawn
    // unclipped would be intersected with all of them.
    renderPointers();
}

KRKnob::~KRKnob()
{
    detachFromParameter();
    if (label != nullptr)
    {
        label->onEditorShow = nullptr;
        label->onTextChange = nullptr;
        label->onEditorHide = nullptr;
        label->setAttachedComponent (nullptr);
    }
}

//==============================================================================
void KRKnob::attachToParameter (PXAudioParameterFloat& newParameter)
{
    detachFromParameter();
    parameter = &newParameter;
    minValue = parameter->minValue;
    maxValue = parameter->maxValue;
    skewFactor = parameter->skewFactor;
    skewMagnitude = parameter->skewMagnitude;
    defaultValue = parameter->defaultValue;
    parameter->subscribe (*this);
    hostValue.start();

    setValue (valueForHost (static_cast<juce::AudioProcessorParameter*> (parameter)->getValue()), false);
    // The drag's jump guard starts from the pointer shown, also when the
    // value was already the parameter's.
    angle = plainAngle();
}

float KRKnob::plainAngle() const noexcept
{
    return hasRange (minValue, maxValue) ? (value - minValue) * sweepWidth / (maxValue - minValue) + sweepStart : sweepStart;
}

void KRKnob::detachFromParameter()
{
    if (parameter == nullptr)
    {
        hostValue.stop();
        return;
    }
    if (dragging.exchange (false))
        parameter->endChangeGesture();
    // Once removed, no host callback is running or will run, so nothing can
    // post after the stop below and reach the next binding.
    parameter->unsubscribe (*this);
    hostValue.stop();
    parameter = nullptr;
}

void KRKnob::setValue (float newValue, bool notify)
{
    if (newValue == value || std::isnan (newValue))
        return;

    const auto before = getPointersArea();
    value = limitTo (minValue, maxValue, newValue);
    repaint (before);
    repaint (getPointersArea());
    angle = plainAngle();

    if (!notify)
        return;

    if (parameter != nullptr)
    {
        const float pMin = parameter->minValue, pMax = parameter->maxValue;
        if (hasRange (pMin, pMax))
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (value - pMin) / (pMax - pMin)));
    }
    callListeners ([this] (Listener& l) { l.knobValueChanged (this); });
}

template <typename Call> void KRKnob::callListeners (Call&& call)
{
    // A listener may remove itself while being called.
    const auto copy = listeners;
    for (auto* l : copy)
        call (*l);
}

void KRKnob::addListener (Listener* l)
{
    if (l != nullptr && std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void KRKnob::removeListener (Listener* l)
{
    const auto it = std::find (listeners.begin(), listeners.end(), l);
    if (it != listeners.end())
        listeners.erase (it);
}

//==============================================================================
float KRKnob::positionToValue (float p) const noexcept
{
    const float s = skewFactor, sm = skewFactor * skewMagnitude;
    const float t = solveQuadratic (1.0f - 2.0f * s, 2.0f * s, -p);
    return ((1.0f - t) * 2.0f * t * sm + t * t) * (maxValue - minValue) + minValue;
}

float KRKnob::valueToPosition (float v) const noexcept
{
    if (!hasRange (minValue, maxValue))
        return minValue;
    const float s = skewFactor, sm = skewFactor * skewMagnitude;
    const float p = (v - minValue) / (maxValue - minValue);
    const float t = solveQuadratic (1.0f - 2.0f * sm, 2.0f * sm, -p);
    return ((1.0f - t) * 2.0f * t * s + t * t) * (maxValue - minValue) + minValue;
}

float KRKnob::valueToAngle (float v) const noexcept
{
    if (!hasRange (minValue, maxValue))
        return sweepStart;
    return (valueToPosition (v) - minValue) * sweepWidth / (maxValue - minValue) + sweepStart;
}

//==============================================================================
void KRKnob::parameterValueChanged (int, float normalised)
{
    // The knob's own writes come back here while it is dragged.
    if (!dragging.load() && std::isfinite (normalised))
        hostValue.post (normalised);
}

void KRKnob::queueNormalisedValue (float normalised) noexcept { hostValue.post (normalised); }

float KRKnob::valueForHost (float normalised) const noexcept
{
    const float v = parameter->minValue + (parameter->maxValue - parameter->minValue) * normalised;
    return stepped ? std::round (v) : v;
}

void KRKnob::applyHostValue (float normalised)
{
    if (parameter == nullptr)
        return;
    setValue (valueForHost (normalised), false);
    if (label != nullptr && alwaysShowValue)
        showValueInLabel();
}

//==============================================================================
void KRKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown())
    {
        setValue (defaultValue, true);
        showValueInLabel();
    }
    else if (e.mods.isLeftButtonDown())
    {
        repaint();
    }
    else
    {
        callListeners ([this] (Listener& l) { l.knobContextClicked (this); });
    }
}

void KRKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown() || e.mods.isCtrlDown() || e.getDistanceFromDragStart() < 2)
        return;

    if (!dragging.exchange (true))
    {
        if (parameter != nullptr)
            parameter->beginChangeGesture();
        callListeners ([this] (Listener& l) { l.knobDragStarted (this); });
    }

    const float a = std::atan2 (e.position.x - (float) (getWidth() / 2), (float) (getHeight() / 2) - e.position.y);
    if (std::abs (a - angle) > juce::MathConstants<float>::pi)
        return; // across the gap at the bottom of the sweep

    if (a < sweepStart || a > sweepStart + sweepWidth)
    {
        setValue (a < sweepStart ? minValue : maxValue, true);
        repaint();
        showValueInLabel();
        return;
    }

    angle = a;
    const float v = positionToValue ((a - sweepStart) / sweepWidth);

    if (stepped && numSteps >= 2 && hasRange (minValue, maxValue))
    {
        const float step = (maxValue - minValue) / (float) (numSteps - 1);
        const float q = limitTo (minValue, maxValue, std::round (v / step) * step);
        if (q != value)
            setValue (q, true);
    }
    else
    {
        setValue (v, true);
    }
    repaint();
    showValueInLabel();
}

void KRKnob::mouseUp (const juce::MouseEvent&)
{
    repaint();
    if (dragging.exchange (false))
    {
        if (parameter != nullptr)
            parameter->endChangeGesture();
        callListeners ([this] (Listener& l) { l.knobDragEnded (this); });
    }
    startTimer (labelHoldMs);
}

void KRKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    showValueInLabel();
    if (label != nullptr)
        label->showEditor();
}

//==============================================================================
void KRKnob::attachLabel (KRLabel& newLabel)
{
    label = &newLabel;
    label->setAttachedComponent (this);
    name = label->getText();
    labelFontHeight = label->getFontHeight();
    label->setEditable (true, false, false);

    label->onEditorShow = [this]
    {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setFont (pxFont (0.9f * labelFontHeight));
            editor->setText (getValueText(), false);
            editor->setHighlightedRegion ({});
            editor->setCaretPosition (editor->getTotalNumChars());
        }
    };
    label->onTextChange = [this] { commitTypedText (label->getText()); };
    label->onEditorHide = [this] { startTimer (labelHoldMs); };
}

KRLabel* KRKnob::getLabel() const noexcept { return label.getComponent(); }

KRJack* KRKnob::getModulationSource() const noexcept { return modulationSource.getComponent(); }

void KRKnob::commitTypedText (const juce::String& text)
{
    // A number that is not finite, or beyond the float range, changes nothing.
    const double typed = NumberText::readTyped (text);
    float n =
        std::abs (typed) <= (double) std::numeric_limits<float>::max() ? (float) typed : std::numeric_limits<float>::quiet_NaN();
    n = inShownUnit (n, text, getValueText());
    if (std::isfinite (n) && parser)
        n = parser (n, minValue, maxValue);
    if (std::isfinite (n))
        setValue (n, true);
    showValueInLabel();
}

juce::String KRKnob::getValueText() const
{
    if (formatter)
        return formatter (value, minValue, maxValue);

    float rounded = std::round (value * 10.0f) / 10.0f;
    if (rounded == 0.0f)
        rounded = 0.0f; // no "-0"
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", (double) rounded);
    return text;
}

void KRKnob::showValueInLabel()
{
    if (label == nullptr)
        return;
    label->setFontHeight (0.9f * labelFontHeight);
    label->setText (getValueText(), juce::dontSendNotification);
}

void KRKnob::showNameInLabel()
{
    if (label == nullptr || alwaysShowValue)
        return;
    label->setFontHeight (labelFontHeight);
    label->setText (name, juce::dontSendNotification);
}

void KRKnob::timerCallback()
{
    if (label != nullptr && label->isBeingEdited())
        return; // tried again a second later
    showNameInLabel();
    stopTimer();
}

//==============================================================================
void KRKnob::updateModulation()
{
    if (modulationSource != nullptr)
        if (const auto mean = modulationSource->getSourceDisplayValue())
            updateModulation (*mean);
}

void KRKnob::updateModulation (float sourceMean)
{
    const float newValue = std::isfinite (sourceMean) ? sourceMean * maxValue * modulationDepth : 0.0f;
    if (newValue == modulationValue)
        return;
    const auto before = getPointersArea();
    modulationValue = newValue;
    repaint (before);
    repaint (getPointersArea());
}

void KRKnob::clearModulation()
{
    if (modulationValue == noModulation)
        return;
    repaint (getPointersArea());
    modulationValue = noModulation;
}

//==============================================================================
void KRKnob::setStyle (int newStyle)
{
    if (juce::isPositiveAndBelow (newStyle, 8))
        knobImage = getArtwork ((AssetId) ((int) AssetId::knob0 + newStyle));
    style = newStyle;
    face.invalidate();
    renderPointers();
    repaint();
}

void KRKnob::setStepLabels (std::vector<juce::String> labels)
{
    stepIcons.clear();
    numSteps = (int) labels.size();
    stepLabels = std::move (labels);
    renderScale();
    repaint();
}

void KRKnob::setStepIcons (std::vector<int> icons)
{
    numSteps = (int) icons.size();
    stepLabels.clear();
    stepIcons = std::move (icons);
    renderScale();
    repaint();
}

void KRKnob::setNumSteps()
{
    numSteps = 7;
    renderScale();
    repaint();
}

void KRKnob::setStepLabelFontHeight (float height)
{
    stepLabelFontHeight = height;
    renderScale();
    repaint();
}

void KRKnob::setDisabledLook()
{
    disabledLook = true;
    renderScale();
    repaint();
}

//==============================================================================
void KRKnob::renderPointers()
{
    const auto pointerColour = (style == 1 || style == 2) ? juce::Colour (0xff000000) : juce::Colour (0xffffffff);
    pointerImage.clear (pointerImage.getBounds());
    {
        juce::Graphics g (pointerImage);
        g.setOrigin (-pointerBar.getPosition());
        g.setColour (pointerColour);
        g.fillRoundedRectangle (17.91f, 0.0f, 3.68f, 15.946667f, pointerCorner);
    }
    modulationPointerImage.clear (modulationPointerImage.getBounds());
    {
        juce::Graphics g (modulationPointerImage);
        g.setOrigin (-modulationPointerBar.getPosition());
        g.setColour (juce::Colour (0xff39ff14));
        g.fillRoundedRectangle (16.683332f, 0.0f, 6.133333f, 9.8133335f, pointerCorner);
    }
}

void KRKnob::renderScale()
{
    if (!scaleImage.isValid())
        return;

    // Cleared first: steps or looks that change after a resize leave nothing
    // of the old scale behind.
    face.invalidate();
    scaleImage.clear (scaleImage.getBounds());
    juce::Graphics g (scaleImage);
    const float cx = (float) scaleImage.getWidth() * 0.5f, cy = (float) scaleImage.getHeight() * 0.5f;
    const auto scaleColour = juce::Colour (disabledLook ? 0xff4f4f4f : 0xffc8c8c8);

    juce::Path arc;
    arc.addCentredArc (cx, cy, 23.726667f, 23.726667f, 0.0f, sweepStart, sweepStart + sweepWidth, true);
    g.setColour (scaleColour);
    g.strokePath (arc, juce::PathStrokeType (2.4533334f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const int n = numSteps;
    auto stepAngle = [n] (int i)
    {
        const float knobAngle = n >= 2 ? (float) i * sweepWidth / (float) (n - 1) + sweepStart : sweepStart;
        return knobAngle - juce::MathConstants<float>::halfPi;
    };

    for (int i = 0; i < n; ++i)
    {
        const float t = stepAngle (i);
        g.fillEllipse (cx + 27.406668f * std::cos (t) - 1.84f, cy + 27.406668f * std::sin (t) - 1.84f, 3.68f, 3.68f);
    }

    const auto iconColour = juce::Colour (disabledLook ? 0xff2f2f2f : 0xffffffff);
    for (size_t i = 0; i < stepIcons.size(); ++i)
    {
        const float t = stepAngle ((int) i);
        const juce::Rectangle<float> box (cx + 37.833336f * std::cos (t) - 10.426666f,
                                          cy + 37.833336f * std::sin (t) - 6.7466664f, 20.853333f, 13.493333f);
        g.drawImage (renderWaveformIcon (stepIcons[i], 20.853333f, 13.493333f, iconColour), box);
    }

    g.setColour (juce::Colour (disabledLook ? 0xff1f1f1f : 0xfff0f0f0));
    g.setFont (pxFont (juce::jlimit (0.1f, 10000.0f, stepLabelFontHeight)));
    for (size_t i = 0; i < stepLabels.size(); ++i)
    {
        const float t = stepAngle ((int) i);
        const juce::Rectangle<float> box (cx + 41.513336f * std::cos (t) - 22.08f, cy + 41.513336f * std::sin (t) - 9.2f, 44.16f,
                                          18.4f);
        g.drawText (stepLabels[i], box, juce::Justification::centred, true);
    }
}

void KRKnob::resized()
{
    renderPointers();
    scaleImage =
        getWidth() > 0 && getHeight() > 0 ? juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true) : juce::Image();
    renderScale();
    if (label != nullptr)
        label->updatePosition();
}

void KRKnob::moved()
{
    // The label follows the knob when it is moved without a resize, too.
    if (label != nullptr)
        label->updatePosition();
}

juce::AffineTransform KRKnob::pointerTransform (bool modulation, float pointerAngle) const
{
    // Both pointers lie on the radius through the knob's centre and turn
    // about it: the bar's axis (x = pointerAxis in either frame) and the
    // frame's middle row go to the centre.
    const float cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;
    const auto bar = modulation ? modulationPointerBar : pointerBar;
    const auto frame = (float) (modulation ? modulationPointerSize : pointerSize);
    return juce::AffineTransform::translation (cx - pointerAxis + (float) bar.getX(), cy - frame * 0.5f + (float) bar.getY())
        .rotated (pointerAngle, cx, cy);
}

void KRKnob::drawPointer (juce::Graphics& g, bool modulation, float pointerAngle) const
{
    g.drawImageTransformed (modulation ? modulationPointerImage : pointerImage, pointerTransform (modulation, pointerAngle));
}

juce::Rectangle<int> KRKnob::getPointersArea() const
{
    // What a pointer covers, with a pixel around it for the edge smoothing.
    const auto cover = [this] (bool modulation, float pointerAngle)
    {
        return (modulation ? modulationPointerImage : pointerImage)
            .getBounds()
            .toFloat()
            .transformedBy (pointerTransform (modulation, pointerAngle))
            .getSmallestIntegerContainer()
            .expanded (1);
    };
    auto area = cover (false, valueToAngle (value));
    if (modulationValue != noModulation)
        area = area.getUnion (cover (true, valueToAngle (limitTo (minValue, maxValue, value + modulationValue))));
    return area;
}

void KRKnob::paint (juce::Graphics& g)
{
    const int row = isMouseButtonDown() ? 2 * frameSize : (isMouseOver() ? frameSize : 0);
    if (row != faceRow)
    {
        face.invalidate();
        faceRow = row;
    }
    face.draw (g, getLocalBounds(),
               [this, row] (juce::Graphics& faceGraphics)
               {
                   if (scaleImage.isValid())
                       faceGraphics.drawImage (scaleImage, getLocalBounds().toFloat());
                   const int offset = (getWidth() - frameSize) / 2;
                   faceGraphics.drawImage (knobImage, offset, offset, frameSize, frameSize, 0, row, frameSize, frameSize);
               });

    g.setColour (juce::Colour (0xfffafafa));
    drawPointer (g, false, valueToAngle (value));
    if (modulationValue != noModulation)
        drawPointer (g, true, valueToAngle (limitTo (minValue, maxValue, value + modulationValue)));
}
