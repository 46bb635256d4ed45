#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// A fixture with a fresh folder of its own for each test's files, removed with everything in it afterwards.
struct ScratchFolderTest : ::testing::Test
{
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::createTempFile ("quellar2-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }
};
