/*
 * Tests the settings footer's two combo boxes, UI scaling and visualization. It checks their items
 * and ids in order, their bounds, and how stored settings are handled when the editor opens:
 * applied and written back, or replaced by defaults. It also checks that choosing an item stores
 * its id at once, and how the strip is painted. Stored values are written to the settings file
 * with presetSetting before makeProcessor. They are read back with storedSetting, whose fallback
 * of -1 marks a missing value.
 */
#include "EditorFixture.h"

TEST_F (EditorTest, FooterOffersTheChoicesInOrder)
{
    openEditor();
    auto& scaling = editor->settingsFooter.scalingBox;
    auto& visualization = editor->settingsFooter.visualizationBox;

    EXPECT_EQ (scaling.captionLabel.getText(), "UI Scaling:");
    EXPECT_EQ (visualization.captionLabel.getText(), "Visualization:");

    // Item ids are not list positions: 80% is id 1, 100% id 2 and 150% id 3.
    const std::pair<const char*, int> scalingItems[] = {{"80%", 1}, {"100%", 2}, {"150%", 3}};
    ASSERT_EQ (scaling.getNumItems(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (scaling.getItemText (i), scalingItems[i].first);
        EXPECT_EQ (scaling.getItemId (i), scalingItems[i].second);
    }

    // Visualization ids are the stored setting values, listed out of numeric order. The first
    // item, Waveform In+Out, has id 4, and ids 0 and 3 have no item.
    const std::pair<const char*, int> viewItems[] = {{"Waveform In+Out", 4},
                                                     {"Spectrum In+Out", 1},
                                                     {"Spectrum Out", 2},
                                                     {"Hide Signal", 5},
                                                     {"Hide All", 6}};
    ASSERT_EQ (visualization.getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (visualization.getItemText (i), viewItems[i].first);
        EXPECT_EQ (visualization.getItemId (i), viewItems[i].second);
    }

    // 648 x 17 at the bottom of the window.
    EXPECT_EQ (scaling.getBounds(), juce::Rectangle<int> (583, 2, 60, 15));
    // Both boxes lie inside the footer strip; scaling ends at 643, 5 pixels short of its right
    // edge.
    EXPECT_EQ (visualization.getBounds(), juce::Rectangle<int> (403, 2, 110, 15));
    EXPECT_EQ (scaling.captionLabel.getParentComponent(), &editor->settingsFooter);
    // The caption is a child of the footer, not of the box, placed flush against the box's left
    // edge.
    EXPECT_EQ (scaling.captionLabel.getRight(), scaling.getX());
}

// With nothing stored, the boxes show the defaults at once. The defaults are stored, and the 100%
// scale applied, only after messages run. The scale starts at 0.8 so that applying 1.0 can be
// seen.
TEST_F (EditorTest, FooterWritesDefaultsBackWhenNothingIsStored)
{
    juce::Desktop::getInstance().setGlobalScaleFactor (0.8f);
    openEditor();
    EXPECT_EQ (storedSetting ("ui_scaling"), -1);
    EXPECT_EQ (editor->settingsFooter.scalingBox.getText(), "100%");
    EXPECT_EQ (editor->settingsFooter.visualizationBox.getText(), "Waveform In+Out");
    pumpMessages (30);
    EXPECT_EQ (storedSetting ("ui_scaling"), 2);
    EXPECT_EQ (storedSetting ("visualization"), 4);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST_F (EditorTest, FooterAppliesAndStoresStoredChoices)
{
    struct Case
    {
        int storedScaling, storedView;
        float expectedScale;
        int scalingAfter, viewAfter;
        const char* scalingText;
        const char* viewText;
    };
    // Worked row {2, 7}: 100% is found and 2 is stored again, while 7 matches no display, so the
    // box shows item 4 and 4 is stored.
    const Case cases[] = {
        {1, 2, 0.8f, 1, 2, "80%", "Spectrum Out"},
        {3, 6, 1.5f, 3, 6, "150%", "Hide All"},
        // No matching scaling item: scale untouched, 0 stored. The removed-part display, which no item
        // offers, is shown and kept; a value that selects no display falls back to the default item, which
        // is stored, so the display never stays blank.
        {7, 3, 1.0f, 0, 3, "", ""},
        {0, 0, 1.0f, 0, 4, "", "Waveform In+Out"},
        {2, 7, 1.0f, 2, 4, "100%", "Waveform In+Out"},
        {2, -1, 1.0f, 2, 4, "100%", "Waveform In+Out"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.storedScaling) + "/" + std::to_string (c.storedView));
        // Resets the scale on every row, so a row that leaves the scale untouched expects 1.0.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        presets.clear();
        presetSetting ("ui_scaling", c.storedScaling);
        presetSetting ("visualization", c.storedView);
        makeProcessor();
        openEditor();
        EXPECT_EQ (editor->settingsFooter.scalingBox.getText(), c.scalingText);
        EXPECT_EQ (editor->settingsFooter.visualizationBox.getText(), c.viewText);
        pumpMessages (30);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), c.expectedScale);
        EXPECT_EQ (storedSetting ("ui_scaling"), c.scalingAfter);
        EXPECT_EQ (storedSetting ("visualization"), c.viewAfter);
        // The signal view's mode follows the value left in the settings, including the itemless 3.
        EXPECT_EQ (editor->spectrogramWrapper.viewMode, c.viewAfter);
        if (c.viewAfter <= 4) // modes 5 and 6 hide the whole signal area instead
        {
            // Within the signal area, mode 3 shows only the removed-part view and mode 4 only the
            // waveform; other modes show neither.
            EXPECT_EQ (editor->spectrogramWrapper.removedSpectrogram.isVisible(), c.viewAfter == 3);
            EXPECT_EQ (editor->spectrogramWrapper.waveform.isVisible(), c.viewAfter == 4);
        }
        closeEditor();
        processor.reset();
    }
}

// A synchronous notification stores the id before setSelectedId returns, with no messages pumped.
// Visualization choices leave the scale alone.
TEST_F (EditorTest, ChoosingInTheFooterStoresTheItemId)
{
    openEditor();
    pumpMessages (30);
    auto& visualization = editor->settingsFooter.visualizationBox;
    // Visits every visualization item, ending on 4, the default.
    const int ids[] = {1, 2, 5, 6, 4};
    for (int id : ids)
    {
        visualization.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (storedSetting ("visualization"), id);
    }
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);

    editor->settingsFooter.scalingBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.8f);
    EXPECT_EQ (storedSetting ("ui_scaling"), 1);
}

// Row 0 is the top line across the full 648-pixel width, checked up to the last column, 647. Row
// 10 lies in the body, checked for opaque black.
TEST_F (EditorTest, FooterPaintsABlackStripWithATopLine)
{
    openEditor();
    auto& footer = editor->settingsFooter;
    const auto image = footer.createComponentSnapshot (footer.getLocalBounds(), false, 1.0f);
    for (int x : {0, 100, 300, 647})
        EXPECT_EQ (image.getPixelAt (x, 0).getARGB(), 0xff1e1e1eu) << x;
    for (int x : {0, 100, 300})
        EXPECT_EQ (image.getPixelAt (x, 10).getARGB(), 0xff000000u) << x;
}
