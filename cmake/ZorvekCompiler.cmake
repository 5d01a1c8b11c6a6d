# Compiler settings shared by every target of ours.

# Instruction-set flags of one variant. Every object of a binary is built for one variant only.
function(zorvek_variant_flags out_var variant)
    if(variant STREQUAL "avx2")
        set(${out_var} -mavx2 -mfma PARENT_SCOPE)
    elseif(variant STREQUAL "baseline")
        set(${out_var} "" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "Unknown variant ${variant}")
    endif()
endfunction()

# GCC fuses a * b + c into one multiply-add wherever FMA is available. Inside JUCE's parameter
# ranges that made a level of 5 save as 5.000000476837158 from the AVX2/FMA build and 5.0 from the
# baseline. Targets that compute what is saved (parameters, state, files) round every written
# expression alike in both variants; the audio path's sources keep fusing, for speed.
function(zorvek_round_as_written target)
    target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()
function(zorvek_fuse_multiply_adds)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=fast)
endfunction()

# Applies the variant's instruction set to a target (and to whatever it compiles of JUCE).
function(zorvek_apply_variant target variant)
    zorvek_variant_flags(flags ${variant})
    target_compile_options(${target} PRIVATE ${flags})
    target_compile_definitions(${target} PRIVATE ZORVEK_VARIANT_$<UPPER_CASE:${variant}>=1)
endfunction()

# Warnings for our own sources only; third-party headers come in as SYSTEM includes.
function(zorvek_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>)
    if(ZORVEK_WERROR)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
    endif()
endfunction()

# One OBJECT library <prefix>_<variant> per variant of every .cpp below folder, linked to the given
# interface. Final binaries take the objects directly, so that no static registrar among them is
# dropped by the linker.
function(zorvek_add_variant_objects prefix folder interface)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
    foreach(variant IN LISTS ZORVEK_VARIANTS)
        add_library(${prefix}_${variant} OBJECT ${sources})
        target_link_libraries(${prefix}_${variant} PUBLIC ${interface})
        zorvek_apply_variant(${prefix}_${variant} ${variant})
        zorvek_warnings(${prefix}_${variant})
    endforeach()
endfunction()

# The same warnings on chosen source files only, for targets that also compile JUCE's module sources.
function(zorvek_source_warnings)
    set(flags -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
    if(ZORVEK_WERROR)
        list(APPEND flags -Werror)
    endif()
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()

if(ZORVEK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # GCC 12 reports false maybe-uninitialized warnings inside <regex> once sanitizers instrument it.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
    add_link_options(-fsanitize=address,undefined)
endif()

# Our static libraries are only linked into this build's own binaries: thin archives name their
# objects instead of holding a second copy of them (150 MB of the sanitizer build's JUCE code).
foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
