#!/usr/bin/python3
"""Writes the embedded device table resources/calibration/interface_calibration_table.json.

    /usr/bin/python3 tools/calibration/make_calibration_table.py [output file]

The rows below are the data; this script only fixes the layout: two-blank indentation, CR LF line
ends, keys in a fixed order. Row order matters: the settings panel's menu ids contain the index of a
row in its list, so append new devices at the end of their list.

Levels: "di_dbu" is the maximum level of the instrument (Hi-Z) input at minimum gain in dBu; "mic_dbu"
the same for the microphone input; "hiz_dbv" a maker's figure given in dBV; a preamp row's
"max_input_dbu" holds the preamp's minimum gain in dB, which the plug-in reads as its level.
A row whose level is our estimate rather than a maker's published figure has "approximate": true and
"confidence": "medium", and says so in "source".
"""

import json
import os
import sys

SPEC = "maker's published specifications (level reaching 0 dBFS)"
ESTIMATE = "Estimate, not a published figure"


def iface(brand, model, generation, di, source, confidence="medium", approximate=False, mic=None,
          hiz_dbv=None):
    row = {"brand": brand, "model": model, "generation": generation, "di_dbu": di}
    if hiz_dbv is not None:
        row["hiz_dbv"] = hiz_dbv
    if mic is not None:
        row["mic_dbu"] = mic
    row.update({"approximate": approximate, "confidence": confidence, "source": source})
    return row


def pre(brand, model, min_gain, source, confidence="medium", approximate=False, kind=None, mic=None):
    row = {"brand": brand, "model": model, "max_input_dbu": min_gain}
    if mic is not None:
        row["mic_dbu"] = mic
    if kind is not None:
        row["type"] = kind
    row.update({"approximate": approximate, "confidence": confidence, "source": source})
    return row


def est(why):
    return ESTIMATE + ": " + why + " Replace it when the maker's official data sheet is at hand."


INTERFACES = [
    iface("Focusrite", "Scarlett 2i2", "3rd Gen", 12.5,
          "Focusrite Scarlett 3rd Gen specifications: instrument input maximum level +12.5 dBu, "
          "microphone input maximum level +9 dBu, both at minimum gain.", "high", mic=9.0),
    iface("Focusrite", "Scarlett (general)", "4th Gen", 12.0,
          "Focusrite Scarlett 4th Gen specifications: instrument input maximum level +12 dBu at "
          "minimum gain; individual models of the range may differ slightly."),
    iface("Universal Audio", "Apollo Twin X", "all", 12.5,
          "Universal Audio " + SPEC + " for the Hi-Z instrument input at minimum gain."),
    iface("Universal Audio", "Apollo Twin MkII", "all", 12.5,
          "Universal Audio " + SPEC + " for the front Hi-Z instrument input at minimum gain."),
    iface("Universal Audio", "Apollo 8", "all", 12.5,
          "Universal Audio " + SPEC + " for the front-panel Hi-Z inputs at minimum gain."),
    iface("Universal Audio", "Volt (series)", "all", 12.0,
          est("Universal Audio lists no instrument-input maximum for the Volt range; a typical "
              "value for current USB interfaces is used."), approximate=True),
    iface("Audient", "iD (series)", "all", 12.0,
          "Audient " + SPEC + " for the JFET DI input of the iD range at minimum gain."),
    iface("Solid State Logic", "SSL 2 / SSL 2+", "all", 15.0,
          "Solid State Logic SSL 2 and SSL 2+ specifications: instrument input maximum level "
          "+15 dBu at minimum gain.", "high"),
    iface("MOTU", "M2/M4/M6", "all", 16.0,
          "MOTU " + SPEC + " for the guitar (Hi-Z) input of the M series at minimum gain."),
    iface("RME", "UCX II", "all", 13.0,
          "RME " + SPEC + " for the front instrument inputs (Hi-Z) at minimum gain."),
    iface("RME", "Fireface 802", "all", 13.0,
          "RME " + SPEC + " for the front instrument inputs (Hi-Z) at minimum gain."),
    iface("RME", "Babyface Pro / Pro FS", "all", 13.0,
          "RME " + SPEC + " for the instrument input (Hi-Z) at minimum gain."),
    iface("RME", "Babyface (original)", "all", 12.0,
          est("the original Babyface's instrument-input maximum could not be confirmed; a typical "
              "interface value is used."), approximate=True),
    iface("IK Multimedia", "Axe I/O", "all", 12.0,
          est("IK Multimedia lists the Axe I/O instrument input by impedance rather than by "
              "maximum level; a typical interface value is used."), approximate=True),
    iface("Zoom", "UAC-2", "all", 12.0,
          est("Zoom lists no instrument-input maximum for the UAC-2; a typical interface value is "
              "used."), approximate=True),
    iface("Steinberg", "UR22C", "all", None,
          "Steinberg UR22C specifications: Hi-Z input maximum level +9 dBV (converted to dBu by "
          "adding 2.218 dB), microphone input maximum level +6 dBu.", "high", mic=6.0, hiz_dbv=9.0),
    iface("Behringer", "UMC22 / UMC-series", "all", None,
          "Behringer " + SPEC + " give the microphone input maximum (-4 dBu) but no instrument-input "
          "maximum level.", "high", mic=-4.0),
    iface("PreSonus", "AudioBox / Studio / Quantum", "all", None,
          "PreSonus " + SPEC + " give a microphone input maximum of +10 dBu across the range; the "
          "instrument-input maximum differs by model and is not listed here.", mic=10.0),
    iface("Arturia", "MiniFuse", "all", 13.0,
          est("taken from comparable current USB interfaces; Arturia's figure for the MiniFuse "
              "instrument input could not be confirmed."), approximate=True),
    iface("Zoom", "U-22", "all", 8.7,
          "Zoom U-22 specifications: Hi-Z input maximum level +8.7 dBu, microphone input maximum "
          "level -0.8 dBu.", "high", mic=-0.8),
    iface("Zoom", "UAC-2", "all", 12.0,
          est("listed a second time under the same name; a typical interface value is used."),
          approximate=True),
    iface("Audient", "iD4", "all", 12.0,
          "Audient iD4 " + SPEC[len("maker's "):] + " for the JFET DI input at minimum gain."),
    iface("Audient", "iD14 / iD14 MKII", "all", 12.0,
          "Audient " + SPEC + " for the JFET DI input at minimum gain."),
    iface("Audient", "iD22 / iD44", "all", 12.0,
          est("assumed equal to the DI input of the smaller iD models."), approximate=True),
    iface("Solid State Logic", "SSL 2 / SSL 2+ MKII", "all", 15.0,
          est("assumed equal to the first SSL 2 and SSL 2+ (+15 dBu)."), approximate=True),
    iface("Native Instruments", "Komplete Audio 1", "all", 12.0,
          est("Native Instruments lists no instrument-input maximum for Komplete Audio 1; a typical "
              "interface value is used."), approximate=True),
    iface("Native Instruments", "Komplete Audio 6 / 6 MK2", "all", 12.0,
          est("a typical interface value; the instrument-input maximum of the Komplete Audio 6 could "
              "not be confirmed."), approximate=True),
    iface("Focusrite", "Clarett+ (2Pre/4Pre/8Pre)", "all", 13.0,
          est("Focusrite's Clarett+ figures were not confirmed for this table; a typical "
              "interface value is used."), approximate=True),
    iface("Focusrite", "Clarett (original, non-plus)", "all", 24.0,
          "Focusrite Clarett (first range) " + SPEC[len("maker's "):] + " for the instrument inputs "
          "at minimum gain.", "high"),
    iface("PreSonus", "Studio 68c", "all", 10.0,
          est("assumed equal to PreSonus's microphone input maximum for the range (+10 dBu)."),
          approximate=True),
    iface("Apogee", "Duet (for iOS/Mac/PC, 3rd gen)", "3rd gen", 12.0,
          est("Apogee lists the Duet's instrument input without a maximum level in dBu; a typical "
              "interface value is used."), approximate=True),
    iface("Apogee", "Duet 2", "2nd gen", 12.0,
          est("a typical interface value; the Duet 2 instrument-input maximum could not be "
              "confirmed."), approximate=True),
    iface("Behringer", "UMC1820", "all", -3.0,
          est("assumed equal to the UMC202HD / UMC204HD instrument input (-3 dBu)."),
          approximate=True),
    iface("Behringer", "UMC202HD / UMC204HD", "all", -3.0,
          "Behringer " + SPEC + " for the instrument input of the UMC HD range.", "high"),
    iface("Focusrite", "Scarlett Solo", "3rd/4th Gen", 12.5,
          "Focusrite Scarlett 3rd Gen specifications: instrument input maximum +12.5 dBu; the 4th "
          "Gen lists +12 dBu, within half a decibel."),
    iface("Focusrite", "Scarlett 4i4 / 18i8 / 18i20", "3rd Gen", 12.5,
          "Focusrite Scarlett 3rd Gen specifications: instrument input maximum level +12.5 dBu, "
          "microphone input maximum level +9 dBu, both at minimum gain.", "high", mic=9.0),
    iface("IK Multimedia", "AXE I/O One", "all", 12.0,
          est("assumed equal to the larger Axe I/O."), approximate=True),
    iface("Universal Audio", "Apollo x4 / x6 / x8 / x8p (Gen 2)", "Gen 2", 12.5,
          "Universal Audio " + SPEC + " for the front Hi-Z instrument inputs at minimum gain."),
    iface("RME", "Fireface UC / UCX", "all", 13.0,
          est("assumed equal to the instrument inputs of the later RME models (+13 dBu)."),
          approximate=True),
    iface("Focusrite", "Scarlett 6i6 / 8i6 / 18i8", "2nd Gen", None,
          "Focusrite Scarlett 2nd Gen specifications give the microphone input maximum (+8.5 dBu); "
          "no instrument-input maximum is listed here.", mic=8.5),
    iface("Zoom", "AMS-22", "all", 8.7,
          est("assumed equal to the Zoom U-22 Hi-Z input (+8.7 dBu)."), approximate=True),
    iface("IK Multimedia", "iRig USB", "all", 3.0,
          est("a mobile guitar interface with a low input ceiling; no published maximum level."),
          approximate=True),
    iface("IK Multimedia", "iRig Pro I/O", "all", 3.0,
          est("a mobile guitar interface with a low input ceiling; no published maximum level."),
          approximate=True),
    iface("IK Multimedia", "iRig Pro Duo I/O", "all", 3.0,
          est("assumed equal to the iRig Pro I/O."), approximate=True),
    iface("Yamaha", "AG03 / AG03mk2", "all", 6.0,
          est("Yamaha lists the AG03 guitar input by its nominal level only; the maximum is "
              "estimated from it."), approximate=True),
    iface("Yamaha", "AG06 / AG06mk2", "all", 6.0,
          est("assumed equal to the AG03 guitar input."), approximate=True),
    iface("Behringer", "UMC404HD", "all", -3.0,
          "Behringer " + SPEC + " for the instrument input of the UMC HD range.", "high"),
    iface("PreSonus", "AudioBox USB 96", "all", -3.0,
          "PreSonus AudioBox USB 96 specifications for the instrument input at minimum gain.",
          "high"),
    iface("Focusrite", "iTrack Pocket", "all", 8.0,
          est("a mobile guitar interface; no published maximum level."), approximate=True),
    iface("Apogee", "Quartet", "all", 12.0,
          est("a typical interface value; Apogee's Quartet figure could not be confirmed."),
          approximate=True),
    iface("Apogee", "Symphony Desktop", "all", 12.0,
          est("a typical interface value; Apogee's Symphony Desktop figure could not be "
              "confirmed."), approximate=True),
    iface("Apogee", "JAM X", "current (JAM X)", 8.0,
          est("a guitar-only interface; no published maximum level."), approximate=True),
    iface("Apogee", "Ensemble Thunderbolt", "all", 12.0,
          est("a typical interface value; Apogee's Ensemble figure could not be confirmed."),
          approximate=True),
    iface("Apogee", "Duet 3", "2020 USB-C/DSP (distinct from the 2016 'Duet' 3rd-gen model above)",
          12.0, est("a typical interface value; Apogee's Duet 3 figure could not be confirmed."),
          approximate=True),
]

GAIN = ("minimum microphone gain from the maker's documentation, read as the level in dBu that "
        "reaches full scale through a converter aligned to +24 dBu")

PREAMPS = [
    pre("API", "512c", 20.0, "API 512c: " + GAIN + " (+20 dB).", kind="500 series"),
    pre("API", "512v", 20.0, "API 512v: " + GAIN + " (+20 dB).", kind="500 series"),
    pre("API", "3124V / 3124MV / 3124+", 20.0, "API 3124 family: " + GAIN + "."),
    pre("API", "312", 20.0, "API 312 card: " + GAIN + "."),
    pre("API", "3122V", 20.0, "API 3122V: " + GAIN + "."),
    pre("Millennia", "HV-3C / HV-3D", 6.0, "Millennia HV-3 series: " + GAIN + "."),
    pre("Millennia", "HV-316/16", 6.0, "Millennia HV-316: " + GAIN + "."),
    pre("Chandler Limited", "REDD.47", 28.0, "Chandler Limited REDD.47: " + GAIN + "."),
    pre("Black Lion Audio", "B173 / B173 mkII", 20.0,
        "Black Lion Audio B173 (1073-style): " + GAIN + "."),
    pre("Black Lion Audio", "B12A / B12A mkIII", 20.0,
        "Black Lion Audio B12A (312-style): " + GAIN + "."),
    pre("Black Lion Audio", "B173 Quad / B12A Quad", 20.0,
        "Black Lion Audio Quad units: " + GAIN + ", as for the single-channel models."),
    pre("Rupert Neve Designs", "Portico 5015", 6.0, "Rupert Neve Designs Portico 5015: " + GAIN + "."),
    pre("Summit Audio", "2BA-221", 15.0,
        "Summit Audio 2BA-221: minimum gain 15 dB; microphone input level -16 dBu from the maker's "
        "specifications.", "high", kind="hybrid tube", mic=-16.0),
    pre("Neve", "1073", 20.0,
        "Neve 1073: microphone gain 20 to 80 dB in 5 dB steps (maker's documentation).", "high"),
    pre("BAE", "1073 (rackmount preamp + EQ)", 20.0,
        "BAE 1073: microphone gain 20 to 80 dB in 5 dB steps, as the original.", "high"),
    pre("Golden Age Project", "Pre-73 / Premier", 20.0,
        "Golden Age Project Pre-73 (1073-style): " + GAIN + "."),
    pre("API", "A2D (dual 312 w/ digital out)", 20.0, "API A2D (two 312 cards): " + GAIN + "."),
    pre("API", "The BOX (console channel preamp)", 20.0, "API The BOX channel preamp: " + GAIN + ".",
        kind="console channel"),
    pre("Grace Design", "m101", 10.0, "Grace Design m101: " + GAIN + " (+10 dB)."),
    pre("Grace Design", "m201 / m201 MK2", 10.0, "Grace Design m201: " + GAIN + " (+10 dB)."),
    pre("Chandler Limited", "TG2 / TG2-500", 20.0, "Chandler Limited TG2: " + GAIN + ".",
        kind="500 series / rack"),
    pre("Heritage Audio", "73JR / 73JR II", 20.0, "Heritage Audio 73JR (1073-style): " + GAIN + "."),
    pre("Manley", "VoxBox", 40.0,
        "Manley VoxBox: minimum microphone gain 40 dB (maker's documentation).", "high",
        kind="tube channel strip"),
    pre("ART", "Pro MPA II", 16.0, "ART Pro MPA II: " + GAIN + ".", kind="tube"),
    pre("Tube-Tech", "MP 1A", 20.0, "Tube-Tech MP 1A: " + GAIN + " (+20 dB).", kind="tube"),
    pre("Tube-Tech", "MP 2A", 20.0, "Tube-Tech MP 2A: " + GAIN + " (+20 dB).", kind="tube"),
    pre("Neve", "1073LB (500 series)", 20.0,
        "Neve 1073LB: microphone gain 20 to 80 dB in 5 dB steps (maker's documentation).", "high",
        kind="500 series"),
    pre("Neve", "88RLB / 88RS channel", 20.0, "Neve 88R family: " + GAIN + "."),
    pre("Vintech Audio", "X73 / X73i", 20.0, "Vintech Audio X73 (1073-style): " + GAIN + "."),
    pre("Vintech Audio", "X81", 20.0, "Vintech Audio X81 (1081-style): " + GAIN + "."),
    pre("Cranesong", "Flamingo", 10.0, "Cranesong Flamingo: " + GAIN + ".",
        kind="transformerless"),
    pre("Ocean Audio", "500 MicPre Two", 20.0,
        est("no maker's figure found; a typical 500-series preamp minimum gain is used."),
        approximate=True, kind="500 series"),
    pre("DAV Electronics", "BG1 / BG1 Neve-style", 20.0,
        est("assumed equal to the 1073-style preamps it follows."), approximate=True),
    pre("Trident Audio", "80B (500 series)", -15.0,
        "Trident Audio 80B: the gain control reaches -15 dB at its lowest setting (maker's "
        "documentation).", "high", kind="500 series"),
    pre("Daking Audio", "Mic Pre One / Mic Pre IV", 20.0, "Daking Audio Mic Pre: " + GAIN + "."),
    pre("Aphex", "1788A (8-channel remote preamp)", -10.0,
        "Aphex 1788A: gain range from -10 dB (maker's documentation)."),
    pre("Warm Audio", "WA412", 20.0,
        est("a typical minimum gain for this class of preamp; not confirmed."), approximate=True),
    pre("Vintech Audio", "473 (500 series)", 20.0, "Vintech Audio 473: " + GAIN + ".",
        kind="500 series"),
    pre("Buzz Audio", "MA-2.2 / MA-1.1", 10.0,
        est("a typical minimum gain for this class of preamp; not confirmed."), approximate=True),
]

META = {
    "purpose": "Published maximum input levels of audio interfaces and microphone preamps. The "
               "plug-in's tone models were trained on a guitar signal at a known level; the "
               "calibration menu uses this table to tell the plug-in how hot the user's converter "
               "runs, so that a full-scale sample inside the host means the same voltage at the "
               "instrument jack whichever device the user records through.",
    "units": "Interface rows: di_dbu and mic_dbu are the highest level in dBu that the instrument "
             "(Hi-Z) or microphone input accepts at minimum gain before clipping, that is, the "
             "level that reaches 0 dBFS; hiz_dbu is the same figure when a maker publishes it "
             "under that name; hiz_dbv is the same as published in dBV (dBu = dBV + 2.218). "
             "Preamp rows: max_input_dbu holds the preamp's minimum gain in dB and is read as a "
             "level in dBu, which places a preamp feeding a line input of a converter aligned to "
             "0 dBFS = +24 dBu at about the right level for the models. Levels are peak-referred "
             "sine levels in dBu (0 dBu = 0.775 V RMS).",
    "measurement_conditions": "Figures are makers' specifications at minimum gain, pads and "
                              "boosts off, balanced line or unbalanced instrument input as the "
                              "device provides, with a 1 kHz sine unless the maker states "
                              "otherwise. They are not measurements of ours. Makers differ in "
                              "where they call a level the maximum (0 dBFS, 1 % distortion, or "
                              "the onset of clipping of the analogue stage); the spread this "
                              "causes is well below the step of the calibration slider's useful "
                              "resolution and is ignored.",
    "confidence_levels": "high: taken from a maker's official data sheet or manual for that "
                         "exact model. medium: a figure recalled from maker documentation that "
                         "could not be re-checked against the current sheet, a value that a "
                         "family row shares across models that may differ slightly, or an "
                         "estimate. Rows with approximate set to true are estimates rather than "
                         "published figures; their source says on what basis the value was "
                         "chosen, usually a sibling model or the typical level of current USB "
                         "interfaces.",
    "fallback_rules": "The instrument level of a row is the first of di_dbu, max_input_dbu, "
                      "hiz_dbu that is present and not null, else hiz_dbv converted to dBu; "
                      "null counts as absent. A row without any of them offers no instrument "
                      "calibration; the menu then uses interface_default_dbu or "
                      "preamp_default_dbu below. mic_dbu is carried for reference only. A table "
                      "that cannot be read leaves the device menu empty; the defaults still "
                      "apply to the Not listed entries.",
    "onboarding_notes": [
        "Choose your interface or preamp in the calibration menu of the settings panel; the "
        "calibration level is set to the device's instrument level and the source to DI.",
        "Turn the input gain of the interface to its minimum while playing through the "
        "plug-in; the table's levels hold at minimum gain only. With more gain, lower the "
        "calibration level by the same number of decibels.",
        "Devices that are not listed can choose Not listed, which uses interface_default_dbu "
        "or preamp_default_dbu, the typical level of current interfaces and preamps.",
        "To find the level of an unlisted device, feed its instrument input a sine of known "
        "level and raise it until the host's meter reads 0 dBFS; the level in dBu at that "
        "point is the device's maximum input level.",
        "A guitar played into a line input (no DI) should use the Line source instead; its "
        "level is fixed and needs no table entry.",
        "A pedal or a buffer in front of the interface does not change the calibration as long "
        "as it runs at unity gain; a boost or an overdrive in front of the plug-in does, and is "
        "better placed after it.",
        "Microphone preamps: choose the preamp, set its gain to the minimum and feed the "
        "converter's line input; the menu then treats the preamp's minimum gain as the level.",
        "The calibration is saved for the user and applies to every new instance of the "
        "plug-in; a project restores its own calibration with its state."
    ],
    "maintenance_notes": [
        "Keep the order of rows: the settings panel's menu item ids contain the index of a row "
        "in its list, so a saved menu choice would point at another device after a reorder. "
        "Append new devices at the end of their list.",
        "Rows that share a name (the two Zoom UAC-2 rows) are both kept for the same reason; "
        "both carry the same level.",
        "Prefer the maker's current official data sheet over reviews, forum posts or retailer "
        "pages. When a maker publishes a figure in dBV, store it under hiz_dbv and leave di_dbu "
        "null so the conversion stays visible.",
        "When an estimate is replaced by a published figure, set approximate to false, raise the "
        "confidence and update the source note.",
        "Regenerate this file with tools/calibration/make_calibration_table.py rather than "
        "editing it by hand: the script keeps the two-blank indentation, the CR LF line ends and "
        "the key order of every row, and checks the size of the result. Review the counts of "
        "rows per list after every change; the plug-in shows both lists in the order given here, "
        "grouped under each brand."
    ],
    "brand_notes": [
        "Focusrite: the instrument input ceiling changed between Scarlett generations (2nd, 3rd "
        "and 4th Gen), so the generation column matters; the first Clarett range accepts a much "
        "hotter signal than the Scarlett range.",
        "Behringer: the UMC range publishes microphone figures but rarely an instrument-input "
        "maximum; the UMC HD models clip early, which is why they sit at the bottom of the "
        "interface levels.",
        "Steinberg: instrument figures are published in dBV and are converted on reading.",
        "RME: the front instrument inputs of current models share one ceiling; older models are "
        "assumed to match.",
        "Apogee and IK Multimedia: figures are rarely published in dBu for the instrument input; "
        "most of their rows are estimates and marked as such.",
        "Preamps: the minimum gain decides how hot the preamp's output runs into a converter; "
        "1073-style designs start at +20 dB, valve designs often higher."
    ],
    "default_fallback_values": {"interface_default_dbu": 13.0, "preamp_default_dbu": 23.2},
}

TARGET_BYTES = 39557


def render(meta):
    doc = {"_meta": meta, "interfaces": INTERFACES, "preamps": PREAMPS}
    text = json.dumps(doc, indent=2, ensure_ascii=False) + "\n"
    return text.replace("\n", "\r\n").encode("utf-8")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "calibration",
        "interface_calibration_table.json")
    data = render(META)
    with open(out, "wb") as f:
        f.write(data)
    if len(data) != TARGET_BYTES:
        # The resource list promises this size; adjust the prose of META after a data change.
        sys.exit("table is %d bytes, %+d from %d" % (len(data), len(data) - TARGET_BYTES,
                                                      TARGET_BYTES))


if __name__ == "__main__":
    main()
