# Every source of the plug-in's own subsystems. New files are picked up by the glob, so adding a class
# needs no edit here.
file(GLOB_RECURSE QUELLAR2_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/processor/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dsp/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/network/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/network/*.S
  ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/visualisation/*.cpp)

set(QUELLAR2_JUCE_MODULES
  juce::juce_audio_utils
  juce::juce_audio_formats
  juce::juce_audio_processors
  juce::juce_dsp
  juce::juce_gui_extra)

set(QUELLAR2_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  # The Standalone offers JACK beside ALSA (JUCE loads libjack at run time; only its headers are needed).
  JUCE_JACK=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  QUELLAR2_RESOURCES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/resources")

# Our sources are compiled once, in quellar2_objects, and go into both quellar2_core and the plug-in
# target. They see the JUCE headers with quellar2_core's module configuration; what the plug-in client
# adds to its own compile (the JucePlugin_* settings, no hosting of other formats) is used only by the
# JUCE modules and wrappers that the plug-in target compiles, never by our code or the headers it includes.
add_library(quellar2_interface INTERFACE)
target_include_directories(quellar2_interface INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quellar2_interface INTERFACE
  quellar2_binary_data Eigen3::Eigen PkgConfig::QUELLAR_CODECS juce::juce_recommended_config_flags)
set(QUELLAR2_CORE_DEFINITIONS
  ${QUELLAR2_DEFINITIONS} JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_STANDALONE_APPLICATION=1)
target_compile_definitions(quellar2_interface INTERFACE ${QUELLAR2_CORE_DEFINITIONS})

# Code built on quellar2_core sees the JUCE headers with the same module configuration that the library
# was compiled with, but does not compile the modules again.
set(QUELLAR2_ALL_JUCE_MODULES juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
  juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
  juce_audio_utils juce_dsp)
foreach(module IN LISTS QUELLAR2_ALL_JUCE_MODULES)
  target_compile_definitions(quellar2_interface INTERFACE
    $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
  target_include_directories(quellar2_interface SYSTEM INTERFACE
    $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
target_link_libraries(quellar2_interface INTERFACE
  juce::juce_atomic_wrapper juce::pkgconfig_juce_graphics_LINUX_DEPS
  juce::pkgconfig_juce_audio_devices_LINUX_DEPS juce_vst3_headers juce_lilv_headers juce_ara_headers
  z rt dl pthread)

add_library(quellar2_objects OBJECT ${QUELLAR2_SOURCES})
target_link_libraries(quellar2_objects PRIVATE quellar2_interface quellar2_warnings)

# quellar2_core: our code plus one compiled copy of the JUCE modules, shared by the tools, tests and
# benchmarks (the plug-in formats compile their own copy, with the plug-in client's settings).
# It can also host VST3 and LV2 plug-ins, which the real-host tests use.
# The library itself compiles only the JUCE modules, with the include paths and flags that the plug-in
# target compiles its copy with (the JUCE headers not as system headers), so that the preprocessed code
# of a module that no plug-in setting changes is the same in both and a compiler cache serves the second.
add_library(quellar2_core STATIC $<TARGET_OBJECTS:quellar2_objects>)
target_link_libraries(quellar2_core
  PRIVATE ${QUELLAR2_JUCE_MODULES} quellar2_warnings quellar2_binary_data Eigen3::Eigen PkgConfig::QUELLAR_CODECS
          juce::juce_recommended_config_flags
  INTERFACE quellar2_interface)
target_compile_definitions(quellar2_core PRIVATE ${QUELLAR2_CORE_DEFINITIONS})

# Options for the compiles of JUCE's own code alone: the modules here, and the plug-in formats' copy and
# wrappers (tools/run-sanitizers.sh says why the ASan job uses them).
set(QUELLAR2_JUCE_COMPILE_OPTIONS "" CACHE STRING "Compile options for the JUCE modules only")
target_compile_options(quellar2_core PRIVATE ${QUELLAR2_JUCE_COMPILE_OPTIONS})
set_target_properties(quellar2_core quellar2_objects PROPERTIES
  VISIBILITY_INLINES_HIDDEN TRUE C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)

# The assembler file embeds the weight literals with .incbin: no build without them, and a rebuild when
# the text changes.
set(QUELLAR2_WEIGHTS_FILE ${CMAKE_CURRENT_SOURCE_DIR}/resources/network_weights.txt CACHE FILEPATH
  "The built-in network's weight literals, one per line")
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckWeights.cmake)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/network/Weights.S PROPERTIES
  OBJECT_DEPENDS ${QUELLAR2_WEIGHTS_FILE}
  COMPILE_DEFINITIONS "QUELLAR2_WEIGHTS_FILE=\"${QUELLAR2_WEIGHTS_FILE}\"")
