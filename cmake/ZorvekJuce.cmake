# JUCE settings shared by every target that compiles JUCE's module sources itself: the product's
# shared code of each variant and the plug-in test host.

# Settings that every translation unit of one JUCE build must agree on.
set(ZORVEK_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Gives a JUCE-compiling target the shared settings plus the given definitions, in the given scope
# (PUBLIC when the target's users see JUCE headers too). The module folder is a SYSTEM include, so
# our warnings stay on our own code.
function(zorvek_use_juce target scope)
    target_include_directories(${target} SYSTEM ${scope} "${JUCE_MODULES_DIR}")
    target_compile_definitions(${target} ${scope} ${ZORVEK_JUCE_DEFINITIONS} ${ARGN})
endfunction()
