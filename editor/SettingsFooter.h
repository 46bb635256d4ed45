#pragma once

#include "editor/ComboBoxWithLabel.h"
#include "processor/UIContext.h"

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

    // Shows the interface at a scale other than the chosen one while the window or the screen has no room
    // for that, or at the chosen one again. Only the user's choice in the box is stored: the box keeps
    // showing it, and its tooltip tells the scale in force.
    void showScale (float scale);

    UIContext& uiContext;
    ComboBoxWithLabel scalingBox;
    ComboBoxWithLabel visualizationBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFooter)
};
