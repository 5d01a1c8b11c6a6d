/*
 * Holds the text of the user manual as one constant table of sections, each a title and a
 * paragraph, kept in the order a reader goes through them. The table is an inline constexpr array
 * in a header, so every file that includes it shares one definition that is fixed at compile time,
 * and it can be walked with a range-based loop or sized with std::size.
 */
#pragma once

namespace zorvek::manual
{
/** One section of the manual: a bold title and a paragraph. */
struct Section
{
    // Points at a string literal, so it lives for the whole program and must never be freed or
    // written through; titles are short headings such as the knob names.
    const char* title;
    // One plain-text paragraph with no markup or line breaks. Long paragraphs are written as
    // adjacent literals that the compiler joins into one string, so a split such as "the "
    // followed by "footswitch" reads as "the footswitch"; a split must keep its space inside one
    // of the pieces or two words run together.
    const char* paragraph;
};

/** The manual's sections, in reading order. */
inline constexpr Section sections[] = {
    {"The Pedal",
     "Zorvek is an analog-style tremolo. It pulses the volume of your signal up and down in time, "
     "and three knobs shape how it moves."},
    {"RATE",
     "How fast the volume pulses, from a slow 0.5 Hz swell to a fast 10 Hz flutter. Noon is about "
     "2.9 pulses per second."},
    {"WAVE",
     "The shape of each pulse. Fully left is a smooth sine for a soft throb, noon is a triangle "
     "(the default) and fully right is a square for a hard on/off chop. Positions in between blend "
     "smoothly from one shape to the next."},
    {"DEPTH",
     "How far the volume dips on each pulse (0-100%). Fully left is no tremolo at all; fully right "
     "dips all the way to silence."},
    {"Footswitch",
     "Click the footswitch to turn the effect on or off; the LED is lit while it is on. Normally "
     "the "
     "footswitch is also your host's bypass button: either one bypasses Zorvek completely, and the "
     "two always agree. Switching fades smoothly and never clicks."},
    {"Buffered Bypass",
     "When the real pedal is switched off, its signal still passes through its buffer, which has a "
     "sound of its own. Turn on Buffered Bypass in Settings and the footswitch gives you that "
     "buffered bypass while Zorvek stays active in the host. The host's bypass button still "
     "bypasses the plug-in completely. The setting is saved with your project."},
    {"Mono and Stereo",
     "Zorvek works on mono and stereo tracks, and can take a mono track to stereo. Both sides "
     "pulse "
     "together, so the sound stays centered."},
    {"Sound Ideas",
     "Classic amp tremolo: RATE a little left of noon, WAVE fully left, DEPTH around noon. "
     "Helicopter chop: RATE past noon, WAVE fully right, DEPTH fully right. Slow pulse for pads "
     "and "
     "keys: RATE near minimum, WAVE at noon, DEPTH to taste."},
    {"Presets",
     "Click PRESETS to load a factory sound or save your own. A preset stores RATE, WAVE and "
     "DEPTH. "
     "User presets are shared across the AU, VST3 and CLAP builds, so a preset saved in one format "
     "loads in the others. Default sets all three knobs to noon. Remove a user preset with Delete "
     "User Preset; you are asked to confirm."},
    {"Calibration",
     "Zorvek sounds best when its input level matches your gear. Open Settings with the gear "
     "button "
     "and choose LINE for line-level signals from a console or interface output, or DI for a "
     "guitar "
     "or bass plugged straight into an instrument input. In DI mode, set the Calibration Level "
     "with "
     "the slider or with Auto-Calibrate. Calibration sets how hard the pedal is driven, not how "
     "loud it is."},
    {"Auto-Calibrate",
     "Click Auto-Calibrate, pick your audio interface or preamp from the list, and Zorvek sets the "
     "right level for it. If your gear is not listed, choose the menu's entry for unlisted gear, "
     "which uses the average level. Your choice is remembered on this computer."},
    {"Help",
     "Questions, ideas or a problem to report? Write to support@ostrelworks.com and we will get "
     "back to you."},
    {"About",
     "Zorvek by Ostrelworks. The tone runs on a neural modelling library created by Quillane. "
     "The credits of all other software it uses are in the file THIRD_PARTY_NOTICES.txt, installed "
     "with the plug-in."},
};
} // namespace zorvek::manual
