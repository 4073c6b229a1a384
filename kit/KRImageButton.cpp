/*
 * Paints an image scaled to the component's height and centred across its width, inset 3 pixels
 * inside a frame, and drags itself out with a snapshot of itself. Hover and press events only
 * repaint, and only while enabled; paint reads the mouse state to choose the frame colour and
 * image opacity. A disabled button is covered in translucent grey.
 */
#include "kit/KRImageButton.h"

KRImageButton::KRImageButton (const juce::Image& picture) : image (picture)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true);
}

float KRImageButton::getPreferredWidth() const
{
    if (image.getWidth() <= 0 || image.getHeight() <= 0)
        return 0.0f;
    // A 400 x 200 image gives 2 x 180 = 360.
    return (float) image.getWidth() / (float) image.getHeight() * 180.0f;
}

void KRImageButton::repaintIfEnabled()
{
    if (isEnabled())
        repaint();
}

void KRImageButton::mouseEnter (const juce::MouseEvent&) { repaintIfEnabled(); }
void KRImageButton::mouseExit (const juce::MouseEvent&) { repaintIfEnabled(); }
void KRImageButton::mouseDown (const juce::MouseEvent&) { repaintIfEnabled(); }
void KRImageButton::mouseUp (const juce::MouseEvent&) { repaintIfEnabled(); }

void KRImageButton::mouseDrag (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;

    // The drag carries the component name, and the snapshot becomes the drag image only once the
    // container reports the drag active.
    container->startDragging (getName(), this, juce::ScaledImage(), false, nullptr, &e.source);
    if (container->isDragAndDropActive())
        container->setCurrentDragImage (juce::ScaledImage (createComponentSnapshot (getLocalBounds(), true, 1.0f)));
}

void KRImageButton::paint (juce::Graphics& g)
{
    const auto H = (float) getHeight();
    const auto W = getWidth();

    // An image without a size shows only its frame.
    const bool drawable = image.getWidth() > 0 && image.getHeight() > 0;
    // S is the image's width at the component's height. For H = 40 and a 2:1 image, S = 80 and the
    // picture is 74 x 34.
    const float S = drawable ? (float) image.getWidth() / (float) image.getHeight() * H : 0.0f;
    const juce::Rectangle<float> picture ((float) (W / 2) - S / 2.0f + 3.0f, 3.0f, std::max (S - 6.0f, 0.0f),
                                          std::max (H - 6.0f, 0.0f));

    g.setColour (isMouseOverOrDragging() ? juce::Colour (0xff6e6e0b) : juce::Colour (0xff464646));
    g.fillRect (juce::Rectangle<float> (picture.getX() - 2.0f, 1.0f, std::max (picture.getWidth() + 4.0f, 0.0f),
                                        std::max (picture.getHeight() + 4.0f, 0.0f)));

    if (drawable)
    {
        g.setOpacity (isMouseButtonDown() ? 0.8f : 1.0f);
        g.drawImage (image, picture, juce::RectanglePlacement::stretchToFit);
    }

    if (!isEnabled())
        g.fillAll (juce::Colour (0xaa505050));
}
