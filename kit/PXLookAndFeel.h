#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KRAlertWindow;

// The product's dark, flat look: accent ff00bfff for outlines and "on"
// states, ff2ba7c6 for highlighted menu items, ffcc2f88 for ticks, and the
// embedded typeface for every text it draws. One instance serves the process;
// it is never the framework's default look-and-feel, only what is explicitly
// given it (popup menus, the alert window, text buttons) uses it.
class PXLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PXLookAndFeel();

    // The process-wide instance, built on first use.
    static PXLookAndFeel& getInstance();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    // As the framework draws it, but the icon fits inside its column and a
    // KRAlertWindow's text is laid out by layOutAlertText.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    // An alert window's title and message as the window draws them: in lines
    // as wide as the window leaves the text (alertTextWidth), where no
    // paragraph ends on a word alone (TextWrap).
    juce::TextLayout layOutAlertText (KRAlertWindow&);
    static float alertTextWidth (const juce::AlertWindow&);
    // The box the icon of an alert window of that size is drawn in.
    static juce::Rectangle<int> alertIconArea (juce::Rectangle<int> windowBounds);

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    // The font the menu items' texts are drawn in.
    static juce::Font popupMenuItemFont();
    // How wide a note's lines in a popup menu are at most, and how many it
    // takes at most.
    static constexpr float menuNoteWidth = 260.0f;
    static constexpr int menuNoteLines = 4;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    static constexpr juce::uint32 accentColour = 0xff00bfff;
    static constexpr juce::uint32 menuHighlightColour = 0xff2ba7c6;
    static constexpr juce::uint32 tickColour = 0xffcc2f88;
    static constexpr juce::uint32 menuBackgroundColour = 0xff1f1f1f;
    static constexpr juce::uint32 textColour = 0xfff0f0f0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PXLookAndFeel)
};

// A new, empty popup menu drawn with the shared look-and-feel.
juce::PopupMenu makeStyledPopupMenu();

// Adds a note to a styled menu: disabled items, one for each line the note
// takes at PXLookAndFeel::menuNoteWidth, so a long note neither widens the
// menu nor is cut off (past menuNoteLines lines its last line shows the
// note's end).
void addStyledNote (juce::PopupMenu&, const juce::String& note);

// Adds notes to a styled menu, each as addStyledNote does, with a separator
// between two of them: the lines of one note never run on into the next.
void addStyledNotes (juce::PopupMenu&, const juce::StringArray& notes);
