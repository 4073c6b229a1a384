#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "StuckTestWatch.h"
#include "TestSupport.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Every test run works in a fresh data folder, never the real home.
    const TempDataFolder dataFolder;
    const juce::ScopedJuceInitialiser_GUI juce;
    watchForStuckTests();
    return RUN_ALL_TESTS();
}
