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

    UIContext& uiContext;
    ComboBoxWithLabel scalingBox;
    ComboBoxWithLabel visualizationBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFooter)
};
