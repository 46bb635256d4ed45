#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's rotary knob: a vertically dragged slider with its value text inside the dial, a caption
// above it and a look-and-feel of its own. A plain click jumps to the clicked angle; a click on the value
// text opens its editor.
class CorvaneKnob : public juce::Slider
{
public:
    // Draws the dial as a dark arc with a cyan gradient arc up to the value, and places the value text in
    // the dial.
    class CorvaneNewKnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        CorvaneNewKnobLookAndFeel();
        ~CorvaneNewKnobLookAndFeel() override;

        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
        juce::Label* createSliderTextBox (juce::Slider& slider) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

        bool fillFromEnd = false;
    };

    CorvaneKnob();
    ~CorvaneKnob() override;

    void mouseUp (const juce::MouseEvent& e) override;
    // A typed text that reads as not-a-number keeps the present value instead of reaching the parameter.
    double getValueFromText (const juce::String& text) override;

    // The slider's value text box as it is now. The slider deletes and rebuilds it on every look-and-feel
    // change (including the one in our destructor), so nobody may keep a pointer to it.
    juce::Label* valueBox() const noexcept;
    static juce::Label* valueBoxOf (const juce::Slider& slider) noexcept;

    void setKnobFontHeight (int height);
    // The slider rebuilds its value box whenever a look-and-feel change reaches it (another editor made
    // the shared look-and-feel the default again, say); the new box gets the knob's font height back, and
    // is kept off the keyboard, which the slider gives every editable box (a click still opens its entry).
    void lookAndFeelChanged() override;

    juce::Label caption;
    CorvaneNewKnobLookAndFeel knobLookAndFeel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    int knobFontHeight = 0;
    bool knobFontHeightSet = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneKnob)
};
