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

    // Chooses, as the user would, the largest interface scale below the current one that is at most
    // `largest`, or the smallest one when none is; returns false when no scale is below the current one.
    bool chooseSmallerScale (float largest);

    UIContext& uiContext;
    ComboBoxWithLabel scalingBox;
    ComboBoxWithLabel visualizationBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFooter)
};
