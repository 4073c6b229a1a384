#pragma once

// The editor's window geometry. The window is one logical space of 1806 x 1024
// units (the browser column 180 wide, the board 1626 x 1024) drawn at one scale
// that is fixed when the editor opens.
struct EditorLayout
{
    float scale = 0.75f;
    int listWidth = 0;
    int width = 0;
    int height = 0;
};

inline constexpr float defaultEditorScale = 0.75f;

// A display that reports a tiny or empty user area still gets a usable
// window, and nothing ever divides by a zero scale.
inline constexpr float minimumEditorScale = 0.3f;

// 0.75, or smaller when the window would take more than 88 % of the user
// area's width.
float editorScaleFor (int userAreaWidth);

// The window and column sizes at a scale.
EditorLayout editorLayoutFor (float scale);
