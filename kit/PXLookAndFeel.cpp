/*
 * Styles buttons, toggles, alert windows, popup menus, combo boxes and labels with fixed colours
 * and pxFont sizes, through one process-wide instance returned by getInstance. Alert text takes
 * its own path: alertTextWidth derives the text column from the window width, and layOutAlertText
 * pre-wraps the title and message with TextWrap. drawAlertBox draws that layout only when it is no
 * taller than the framework's. The free functions at the end build popup menus that use the
 * instance and add wrapped, disabled note lines.
 */
#include "kit/PXLookAndFeel.h"

#include "kit/KRAlertWindow.h"
#include "kit/PXFont.h"
#include "kit/TextWrap.h"

namespace
{
juce::Colour brighter (juce::Colour c, float factor)
{
    // Scales the HSV brightness, capped at 1, keeping hue, saturation and alpha: 0xff3f3f3f
    // (brightness about 0.25) scaled by 1.2 becomes about 0.30.
    return juce::Colour::fromHSV (c.getHue(), c.getSaturation(), juce::jmin (1.0f, c.getBrightness() * factor),
                                  c.getFloatAlpha());
}

// The inner fill of toggles and combo boxes: 3 px in from every edge, never
// negative in size.
juce::Rectangle<float> innerFill (int w, int h)
{
    // A 100 x 24 box gives {3, 3, 94, 18}.
    return {3.0f, 3.0f, (float) juce::jmax (0, w - 6), (float) juce::jmax (0, h - 6)};
}

void drawAccentOutline (juce::Graphics& g, int w, int h)
{
    g.setColour (juce::Colour (PXLookAndFeel::accentColour));
    // A 1 px accent outline, 2 px in from every edge, drawn over whatever fill came before it.
    g.drawRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), 5.0f, 1.0f);
}
} // namespace

PXLookAndFeel::PXLookAndFeel()
{
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ListBox::outlineColourId, juce::Colour (accentColour));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff3a3a3a));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff282828));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3f3f3f));
}

PXLookAndFeel& PXLookAndFeel::getInstance()
{
    // A function-local static, built on the first call and shared by every component that uses it.
    static PXLookAndFeel instance;
    return instance;
}

void PXLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                          bool highlighted, bool down)
{
    auto c = background;
    // Hover and press compound, reaching 1.5 times the brightness when both hold; a toggled-on
    // button drops both and shows the plain colour.
    if (highlighted)
        c = brighter (c, 1.2f);
    if (down)
        c = brighter (c, 1.25f);
    if (button.getToggleState())
        c = background;
    g.setColour (c);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 5.0f);
}

juce::Font PXLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return pxFont (14.0f); }

void PXLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool down)
{
    const int w = button.getWidth(), h = button.getHeight();
    if (down)
    {
        g.setColour (juce::Colour (0xff4f4f4f));
        g.fillRoundedRectangle (innerFill (w, h), 5.0f);
    }
    // When toggled on, the accent fills the whole bounds and covers the pressed fill; the outline
    // and text are drawn last in either case.
    if (button.getToggleState())
    {
        g.setColour (juce::Colour (accentColour));
        g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 5.0f);
    }
    drawAccentOutline (g, w, h);
    g.setColour (juce::Colour (textColour));
    g.setFont (pxFont (14.0f));
    g.drawText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, true);
}

int PXLookAndFeel::getAlertWindowButtonHeight() { return 24; }
juce::Font PXLookAndFeel::getAlertWindowTitleFont() { return pxFont (18.0f); }
juce::Font PXLookAndFeel::getAlertWindowMessageFont() { return pxFont (16.0f); }
juce::Font PXLookAndFeel::getAlertWindowFont() { return pxFont (16.0f); }

namespace
{
// The width of the column left of the text that holds the icon.
constexpr int alertIconColumn = 80;
} // namespace

juce::Rectangle<int> PXLookAndFeel::alertIconArea (juce::Rectangle<int> windowBounds)
{
    const auto inner = windowBounds.reduced (1);
    // A square icon in the 80 px column, 56 px when there is room and smaller in short windows: a
    // 300 x 150 window gets {13, 13, 56, 56}, and a 60 px tall one gets a 34 px icon at x 24.
    const int size = juce::jmax (0, juce::jmin (alertIconColumn - 24, inner.getHeight() - 24));
    return {inner.getX() + (alertIconColumn - size) / 2, inner.getY() + 12, size, size};
}

void PXLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                  juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconRect = alertIconArea (alert.getLocalBounds()).toFloat();
        juce::Path icon;
        char character;
        juce::Colour colour;
        // Warnings get a rounded triangle with '!', info gets a circle with 'i', and any other
        // icon type gets a circle with '?'.
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(), iconRect.getX(),
                              iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }
        juce::GlyphArrangement glyphs;
        // The character is fitted at 70% of the icon height within the icon's lower 88%, which
        // nudges it down from the top.
        glyphs.addFittedText (juce::Font (iconRect.getHeight() * 0.7f, juce::Font::bold), juce::String::charToString (character),
                              iconRect.getX(), iconRect.getY() + iconRect.getHeight() * 0.12f, iconRect.getWidth(),
                              iconRect.getHeight() * 0.88f, juce::Justification::centred, 1);
        glyphs.createPath (icon);
        // With even-odd filling, the glyph's outline cuts the character out of the shape, so it
        // shows as a hole.
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        iconSpaceUsed = alertIconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts 30 px down, right of the icon column when there is an icon, and stops above
    // the buttons with 20 px to spare.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    // The window took its height from the framework's layout, which is never
    // wider than ours; should ours ever be taller, the framework's is drawn.
    auto* kitAlert = dynamic_cast<KRAlertWindow*> (&alert);
    // Windows of any other class always use the framework's layout.
    const auto ours = kitAlert != nullptr ? layOutAlertText (*kitAlert) : juce::TextLayout();
    (kitAlert != nullptr && ours.getHeight() <= textLayout.getHeight() + 0.5f ? ours : textLayout).draw (g, textBounds.toFloat());
}

float PXLookAndFeel::alertTextWidth (const juce::AlertWindow& alert)
{
    // The framework makes a window its text's width, its icon column's and
    // four times its 10 px edge gap wide, or wider.
    const int icon = alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? 0 : alertIconColumn;
    // A 400 px window with an icon leaves 280 px for text; the result is never below 1.
    return (float) juce::jmax (1, alert.getWidth() - icon - 40);
}

juce::TextLayout PXLookAndFeel::layOutAlertText (KRAlertWindow& alert)
{
    const auto width = alertTextWidth (alert);
    const auto titleFont = getAlertWindowTitleFont(), messageFont = getAlertWindowMessageFont();
    juce::AttributedString text;
    // TextWrap breaks the lines before layout: the title first, then a blank line and the message,
    // but only when there is a message.
    text.append (TextWrap::lines (alert.getName(), titleFont, width).joinIntoString ("\n"), titleFont);
    if (alert.getMessageText().isNotEmpty())
        text.append ("\n\n" + TextWrap::lines (alert.getMessageText(), messageFont, width).joinIntoString ("\n"), messageFont);
    text.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Without an icon the text is centred horizontally; with one it aligns left.
    text.setJustification (alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                                    : juce::Justification::topLeft);
    juce::TextLayout layout;
    // Every line already fits; the margin only keeps rounding from breaking one.
    layout.createLayout (text, width + 1.0f);
    return layout;
}

void PXLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int) { g.fillAll (juce::Colour (menuBackgroundColour)); }

void PXLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                       bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                       const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    const int cy = area.getY() + area.getHeight() / 2;
    const int right = area.getRight();
    // A separator only draws a thin grey line through the middle and skips the background and
    // text.
    if (isSeparator)
    {
        g.setColour (juce::Colour (0xff555555));
        g.drawLine ((float) area.getX(), (float) (cy - 1), (float) area.getWidth(), (float) (cy + 1), 1.0f);
        return;
    }

    g.setColour (juce::Colour (isHighlighted ? menuHighlightColour : menuBackgroundColour));
    g.fillRect (area);

    // Inactive items, including the note lines added below, are drawn grey.
    const auto colour = juce::Colour (isActive ? textColour : 0xff808080);
    g.setColour (colour);
    g.setFont (popupMenuItemFont());
    // The text keeps 24 px clear on both sides, leaving room for the tick dot on the left and the
    // submenu arrow on the right.
    g.drawText (text, area.getX() + 24, area.getY() + 6, juce::jmax (0, area.getWidth() - 48),
                juce::jmax (0, area.getHeight() - 12), juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        juce::Path arrow;
        // A right-pointing arrow 7 px wide, between 16 and 9 px in from the right edge, 8 px tall
        // about the centre.
        arrow.addTriangle ((float) (right - 16), (float) (cy - 4), (float) (right - 9), (float) cy, (float) (right - 16),
                           (float) (cy + 4));
        g.fillPath (arrow);
    }
    if (isTicked)
    {
        g.setColour (juce::Colour (tickColour));
        g.fillEllipse (8.0f, (float) (cy - 4), 8.0f, 8.0f);
    }
}

juce::Font PXLookAndFeel::getPopupMenuFont() { return pxFont (18.0f); }
// Items are drawn in this 16 px font, not getPopupMenuFont's 18 px, and notes are wrapped with the
// same font so they fit as drawn.
juce::Font PXLookAndFeel::popupMenuItemFont() { return pxFont (16.0f); }

void PXLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const int w = box.getWidth(), h = box.getHeight();
    juce::Colour fill (0x00000000);
    // Pressed wins over hover, and hovering a child of the box counts as hover; otherwise the fill
    // is transparent.
    if (isButtonDown)
        fill = juce::Colour (0xff4f4f4f);
    else if (box.isMouseOver (true))
        fill = juce::Colour (0xff3f3f3f);
    g.setColour (fill);
    g.fillRoundedRectangle (innerFill (w, h), 5.0f);
    drawAccentOutline (g, w, h);
}

void PXLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label made invisible on purpose (an alert window's text for screen
    // readers) stays invisible.
    if (label.isColourSpecified (juce::Label::textColourId) && label.findColour (juce::Label::textColourId).isTransparent())
        return;
    // Every other label is drawn centred in the kit's text colour and font, whatever its own
    // colour, font or justification.
    g.setColour (juce::Colour (textColour));
    g.setFont (pxFont (14.0f));
    g.drawText (label.getText(), label.getLocalBounds(), juce::Justification::centred, true);
}

juce::PopupMenu makeStyledPopupMenu()
{
    juce::PopupMenu menu;
    // The menu is styled by the shared instance from the start.
    menu.setLookAndFeel (&PXLookAndFeel::getInstance());
    return menu;
}

void addStyledNote (juce::PopupMenu& menu, const juce::String& note)
{
    // Each line that TextWrap returns for the note width and menuNoteLines becomes its own
    // disabled, unticked item, so a long note reads as several rows.
    for (const auto& line :
         TextWrap::lines (note, PXLookAndFeel::popupMenuItemFont(), PXLookAndFeel::menuNoteWidth, PXLookAndFeel::menuNoteLines))
        menu.addItem (line, false, false, nullptr);
}

void addStyledNotes (juce::PopupMenu& menu, const juce::StringArray& notes)
{
    for (int i = 0; i < notes.size(); ++i)
    {
        // Separators go only between notes, never before the first or after the last.
        if (i > 0)
            menu.addSeparator();
        addStyledNote (menu, notes[i]);
    }
}
