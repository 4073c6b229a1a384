/*
 * Fits the editor's one fixed scale to the screen width and derives the window and column sizes
 * from it.
 */
#include "editor/EditorLayout.h"

#include <algorithm>

float editorScaleFor (int userAreaWidth)
{
    float s = defaultEditorScale;
    // Example: a 1200-pixel user area allows 1056, less than 1354.5 at 0.75, so the scale becomes
    // about 0.585.
    if ((double) (s * 1806.0f) > (double) (float) userAreaWidth * 0.88)
        s = (float) ((double) (float) userAreaWidth * 0.88 / 1806.0);
    return std::max (s, minimumEditorScale);
}

EditorLayout editorLayoutFor (float scale)
{
    EditorLayout layout;
    layout.scale = std::max (scale, minimumEditorScale);
    layout.listWidth = (int) (layout.scale * 180.0f);
    layout.height = (int) (layout.scale * 1024.0f);
    layout.width = (int) (layout.scale * 1626.0f + (float) layout.listWidth);
    return layout;
}
