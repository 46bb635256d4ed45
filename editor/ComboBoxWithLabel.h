#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A drop-down list with its own caption on its left, drawn as a small black box with cyan text.
class ComboBoxWithLabel : public juce::ComboBox
{
public:
    class BoxLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        BoxLookAndFeel();
        ~BoxLookAndFeel() override;

        juce::Font getPopupMenuFont() override;
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                           int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox& box) override;
    };

    ComboBoxWithLabel();
    ~ComboBoxWithLabel() override;

    juce::Label captionLabel;
    BoxLookAndFeel boxLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxWithLabel)
};
