#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE needs its message manager and singletons alive for processors, parameters and components.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
