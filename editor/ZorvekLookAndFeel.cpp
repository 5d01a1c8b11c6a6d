/*
 * Draws a rotary knob as one light line at the angle for its value; the knob body itself comes
 * from the pedal picture. The line runs outward from near the centre of the slider's square.
 */
#include "editor/ZorvekLookAndFeel.h"

#include <cmath>

namespace zorvek
{
void ZorvekLookAndFeel::drawRotarySlider(juce::Graphics& g,
                                         int x,
                                         int y,
                                         int width,
                                         int height,
                                         float sliderPos,
                                         float rotaryStartAngle,
                                         float rotaryEndAngle,
                                         juce::Slider&)
{
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float radius = static_cast<float>(std::min(width, height)) * 0.5f;
    const juce::Point<float> centre(static_cast<float>(x) + static_cast<float>(width) * 0.5f,
                                    static_cast<float>(y) + static_cast<float>(height) * 0.5f);
    // Angle 0 points up and grows clockwise because screen y grows downward. With the editor's
    // 1.2π to 2.8π range, value 0 points to the lower left, 0.5 points straight up at 2π, and 1
    // points to the lower right.
    const juce::Point<float> along(std::sin(angle), -std::cos(angle));

    juce::Path pointer;
    // The thickness is 7 % of the radius, but never less than 2.2 px.
    pointer.addLineSegment({centre + along * (0.30f * radius), centre + along * (0.58f * radius)},
                           std::max(0.07f * radius, 2.2f));
    g.setColour(juce::Colour(0xfff2eee6));
    g.fillPath(pointer);
}
} // namespace zorvek
