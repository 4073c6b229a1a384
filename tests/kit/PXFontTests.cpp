#include <gtest/gtest.h>

#include "kit/PXFont.h"

TEST (PXFont, EmbeddedTypefaceAtTheTextScale)
{
    const auto light = pxFont (20.0f);
    const auto bold = pxFont (20.0f, true);
    EXPECT_FLOAT_EQ (light.getHeight(), 20.0f * textScale);
    EXPECT_FLOAT_EQ (bold.getHeight(), 20.0f * textScale);

    // The embedded faces, not whatever the system would pick by name.
    ASSERT_NE (light.getTypefacePtr(), nullptr);
    EXPECT_EQ (light.getTypefacePtr()->getName(), "League Spartan");
    EXPECT_EQ (light.getTypefacePtr()->getStyle(), "Light");
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_EQ (pxFont (10.0f).getTypefacePtr(), light.getTypefacePtr()) << "loaded once";

    // Bold is wider than Light for the same text.
    EXPECT_GT (bold.getStringWidthFloat ("PLEXION"), light.getStringWidthFloat ("PLEXION"));
}
