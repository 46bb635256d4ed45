/*
 * Builds the footer's two boxes, restores each from the user settings and writes every change
 * back. A chosen scale goes to onScaleChosen when one is set, otherwise straight to the desktop.
 * Both restores notify asynchronously, so their handlers run after the constructor returns, once
 * an onScaleChosen set just after construction is in place. showScale and chosenScale let the
 * owner mirror and read the shared scale without storing anything.
 */
#include "editor/SettingsFooter.h"

#include "processor/UserSettings.h"
#include "visualisation/DisplayMode.h"

SettingsFooter::SettingsFooter (UIContext& context) : uiContext (context)
{
    auto* userSettings = uiContext.settings.getUserSettings();

    scalingBox.setVisible (true);
    addChildComponent (scalingBox, -1);
    scalingBox.captionLabel.setText ("UI Scaling:", juce::dontSendNotification);
    scalingBox.addItem ("80%", 1);
    scalingBox.addItem ("100%", 2);
    scalingBox.addItem ("150%", 3);
    scalingBox.onChange = [this]
    {
        const int id = scalingBox.getSelectedId();
        // Casting id - 1 to unsigned turns no selection (id 0) into a huge value, so this single
        // test accepts only ids 1 to 3, which are the indices 0 to 2 of uiScaleFactors.
        if ((unsigned int)(id - 1) <= 2u)
        {
            if (onScaleChosen)
                onScaleChosen (uiScaleFactors[id - 1]);
            else
                juce::Desktop::getInstance().setGlobalScaleFactor (uiScaleFactors[id - 1]);
        }
        // The id is stored even when it maps to no factor.
        UserSettings::store (uiContext.settings, "ui_scaling", scalingBox.getSelectedId());
    };
    // With nothing stored, the 100% item (id 2) is selected, and the asynchronous handler then
    // applies and stores it.
    scalingBox.setSelectedId (userSettings->getIntValue ("ui_scaling", 2), juce::sendNotificationAsync);

    visualizationBox.setVisible (true);
    addChildComponent (visualizationBox, -1);
    visualizationBox.captionLabel.setText ("Visualization:", juce::dontSendNotification);
    // Item ids are the stored display-mode numbers, not positions; the list order differs from id
    // order, and id 3 is not offered.
    visualizationBox.addItem ("Waveform In+Out", 4);
    visualizationBox.addItem ("Spectrum In+Out", 1);
    visualizationBox.addItem ("Spectrum Out", 2);
    visualizationBox.addItem ("Hide Signal", 5);
    visualizationBox.addItem ("Hide All", 6);
    visualizationBox.onChange = [this]
    { UserSettings::store (uiContext.settings, DisplayMode::settingKey, visualizationBox.getSelectedId()); };
    // A stored value that selects no display at all selects the default item, whose handler then stores it,
    // so the displays never stay blank. A display no item offers (the removed part, reached by editing the
    // settings file) is left as stored: the box shows no selection and its handler does not run.
    const int storedMode = userSettings->getIntValue (DisplayMode::settingKey, DisplayMode::defaultMode);
    if (visualizationBox.indexOfItemId (storedMode) >= 0)
        visualizationBox.setSelectedId (storedMode, juce::sendNotificationAsync);
    else if (DisplayMode::fromStored (storedMode) != storedMode)
        visualizationBox.setSelectedId (DisplayMode::defaultMode, juce::sendNotificationAsync);
}

SettingsFooter::~SettingsFooter() = default;

float SettingsFooter::chosenScale() const
{
    const int id = scalingBox.getSelectedId();
    if ((unsigned int)(id - 1) <= 2u)
        return uiScaleFactors[id - 1];
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

void SettingsFooter::showScale (float shown, float chosen)
{
    // Only an item whose factor equals chosen exactly is selected, without notification, so
    // nothing is stored or applied; a factor outside the three leaves the box unchanged.
    for (int id = 1; id <= 3; ++id)
        if (uiScaleFactors[id - 1] == chosen && scalingBox.getSelectedId() != id)
            scalingBox.setSelectedId (id, juce::dontSendNotification);
    const auto percent = [] (float factor)
    { return juce::String (juce::roundToInt (factor * 100.0f)) + "%"; };
    // Example: shown 0.8 and chosen 1.5 give "150% chosen; shown at 80% …"; equal values clear the
    // tooltip.
    scalingBox.setTooltip (shown == chosen ? juce::String()
                                           : percent (chosen) + " chosen; shown at " + percent (shown) +
                                                 " until the windows and the screen have room for it");
}

void SettingsFooter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff1e1e1e));
    g.drawRect (0.0f, 0.0f, (float)getWidth(), 1.0f, 1.0f);
}

void SettingsFooter::resized()
{
    const int width = getWidth(), height = getHeight();
    // The top 2 pixels stay free for the divider line, and the jmin calls keep sizes non-negative.
    // Example at 650×24: scalingBox spans x 585 to 645, then comes a 70-pixel gap, and
    // visualizationBox spans x 405 to 515, each 22 high.
    const int y = juce::jmin (height, 2);
    const int h = height - y;
    const int a = width - juce::jmin (width, 5);
    const int w1 = juce::jmin (a, 60);
    scalingBox.setBounds (a - w1, y, w1, h);
    const int b = (a - w1) - juce::jmin (a - w1, 70);
    const int w2 = juce::jmin (b, 110);
    visualizationBox.setBounds (b - w2, y, w2, h);
}
