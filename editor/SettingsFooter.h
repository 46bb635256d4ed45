#pragma once

#include "editor/ComboBoxWithLabel.h"
#include "processor/UIContext.h"

#include <functional>

// The strip along the bottom of the editor with the two per-user choices: the interface scale and the
// display mode. Both are stored in the user settings; the editor and the displays follow the settings.
class SettingsFooter : public juce::Component
{
public:
    explicit SettingsFooter (UIContext& context);
    ~SettingsFooter() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float uiScaleFactors[3] = {0.8f, 1.0f, 1.5f};

    // The scale factor of the user's choice in the box, or the one in force when the box shows none.
    float chosenScale() const;

    // Where the user's choice of scale goes; without it, the choice is applied to the desktop at once.
    std::function<void (float)> onScaleChosen;

    // Shows the scale in force and the user's choice (made here or in another editor of the process): the
    // box shows the choice, and its tooltip the scale in force where that is another one (while a window
    // or the screen has no room). Stores nothing.
    void showScale (float shown, float chosen);

    UIContext& uiContext;
    ComboBoxWithLabel scalingBox;
    ComboBoxWithLabel visualizationBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFooter)
};
