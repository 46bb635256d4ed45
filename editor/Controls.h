#pragma once

#include "editor/CorvaneKnob.h"
#include "processor/UIContext.h"

// The row of four main knobs: sensitivity, maximum reduction, attack and release.
class Controls : public juce::Component
{
public:
    explicit Controls (UIContext& context);
    ~Controls() override;

    void resized() override;

    CorvaneKnob sensitivityKnob;
    CorvaneKnob reductionKnob;
    CorvaneKnob attackKnob;
    CorvaneKnob releaseKnob;
    UIContext& uiContext;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controls)
};
