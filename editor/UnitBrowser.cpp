/*
 * Builds the unit browser from three nested components. UnitList places one picture button per
 * kind with its caption, UnitListContainer scrolls it vertically, and UnitListWrapper frames it
 * under the title. The container sizes the list through getTotalHeight, which measures with the
 * same itemFor as the list's own layout, so the scroll range covers every item. Captions are laid
 * out into glyph arrangements in resized and only drawn in paint.
 */
#include "editor/UnitBrowser.h"

#include "editor/UnitPictures.h"
#include "engine/Constants.h"
#include "kit/PXFont.h"

namespace
{
void layOutLine (juce::GlyphArrangement& layout, const juce::String& text, float fontHeight, juce::Rectangle<float> area,
                 juce::Justification justification)
{
    // Clearing first lets a stored layout be reused, its text replaced rather than appended. Text
    // wider than the area is cut off without an ellipsis, then justified inside the area.
    layout.clear();
    layout.addCurtailedLineOfText (pxFont (fontHeight), text, 0.0f, 0.0f, area.getWidth(), false);
    layout.justifyGlyphs (0, layout.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
}
} // namespace

UnitList::UnitList (Board& board)
{
    for (int k = 0; k < numUnitKinds; ++k)
    {
        // The button's name is its kind, and resized uses it as the caption's key and text.
        auto button = std::make_unique<KRImageButton> (getUnitPicture (k, board));
        const juce::String kind (unitNames[(size_t) k]);
        button->setName (kind);
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));

        // One folder per path segment: a separator inside a name would make
        // one oddly named folder on some systems.
        createFolderIfMissing (presetsFolder().getChildFile (kind).getChildFile ("User"));
        createFolderIfMissing (presetsFolder().getChildFile (kind).getChildFile ("Factory"));
        createFolderIfMissing (screenshotsFolder().getChildFile (kind));
    }
}

UnitList::Item UnitList::itemFor (const KRImageButton& button, float listWidth)
{
    // A picture wider than the list shrinks to the list width minus 16 and keeps its proportions.
    // For example, a preferred width of 300 in a list 200 wide gives a picture 184 by 110.4 and an
    // item 142 high. Otherwise it stays 180 high, and each item adds 32 for its caption.
    float g = button.getPreferredWidth();
    float h = 180.0f;
    if (g > listWidth)
    {
        h = (listWidth - 16.0f) * (180.0f / g);
        g = listWidth - 16.0f;
    }
    return {g, h, (int) (h + 32.0f)};
}

int UnitList::getTotalHeight (int listWidth) const
{
    int total = 32;
    // Skips pictures with no size, as resized does.
    for (auto& button : buttons)
        if (button->getPreferredWidth() > 0.0f)
            total += itemFor (*button, (float) listWidth).height;
    return total;
}

void UnitList::resized()
{
    const int W = getWidth();
    int remaining = getHeight();
    int top = 0;
    captionLayouts.clear();

    for (auto& button : buttons)
    {
        // A picture without a size gets no item.
        if (button->getPreferredWidth() <= 0.0f)
        {
            button->setBounds ({});
            continue;
        }

        const auto item = itemFor (*button, (float) W);
        // Clamped to the height left, so items past the list's bottom get no height.
        const int itemHeight = std::min (item.height, remaining);
        // Four pixels are added around the picture, and the button is centred in its item.
        const int width = (int) (item.pictureWidth + 4.0f);
        const int height = (int) (item.pictureHeight + 4.0f);
        button->setBounds ((W - width) / 2, top + (itemHeight - height) / 2, width, height);
        remaining -= itemHeight;

        // A caption is laid out only while height remains, 18 high under the picture.
        if (W > 0 && remaining > 0)
            layOutLine (captionLayouts[button->getName()], button->getName(), 17.0f,
                        {0.0f, (float) button->getBottom(), (float) W, 18.0f}, juce::Justification::centred);
        top += itemHeight;
    }
}

void UnitList::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xfff0f0f0));
    for (auto& [name, layout] : captionLayouts)
        layout.draw (g);
}

UnitListContainer::UnitListContainer (Board& board) : list (board)
{
    addAndMakeVisible (list);
    setScrollBarsShown (true, false);
    // false: the list is a member, so the viewport does not delete it.
    setViewedComponent (&list, false);
}

// Detached here so the Viewport base, destroyed after the list member, no longer refers to it.
UnitListContainer::~UnitListContainer() { setViewedComponent (nullptr, false); }

void UnitListContainer::resized()
{
    juce::Viewport::resized();
    // Three pixels of margin on each side, with the height covering every item so that all of them
    // can be scrolled to.
    const int w = getWidth() - 6;
    list.setBounds (3, 0, w, list.getTotalHeight (w));
}

UnitListWrapper::UnitListWrapper (Board& board) : viewport (board)
{
    addAndMakeVisible (viewport);
    setOpaque (true);
}

void UnitListWrapper::resized()
{
    viewport.setBounds (0, 36, getWidth(), getHeight() - 24);
    // The title is laid out only at a non-zero size.
    if (getWidth() > 0 && getHeight() > 0)
        layOutLine (titleLayout, "Units", 20.0f, {12.0f, 12.0f, (float) getWidth(), 36.0f}, juce::Justification::topLeft);
}

void UnitListWrapper::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colour (0xff3f3f3f));
    g.drawRect (juce::Rectangle<float> (2.0f, 2.0f, (float) getWidth() - 4.0f, (float) getHeight() - 4.0f), 2.0f);
    g.setColour (juce::Colour (0xff505050));
    g.fillRect (getLocalBounds().reduced (3));
    g.setColour (juce::Colour (0xfff0f0f0));
    titleLayout.draw (g);
}
