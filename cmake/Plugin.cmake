# The plug-in formats that hosts on this machine load: VST3, LV2 and a Standalone application.
set(QUELLAR2_LV2_URI "https://corvane.example/plugins/Quellar2")
juce_add_plugin(Quellar2
  PRODUCT_NAME "Quellar2"
  COMPANY_NAME "corvane"
  # The About box's addresses. The e-mail is a mailto: URI because hosts read it as one (LV2's foaf:mbox,
  # VST3's factory e-mail); a bare address would be resolved as a file next to the LV2 bundle's dsp.ttl.
  COMPANY_WEBSITE "https://${QUELLAR2_WEBSITE_HOST}"
  COMPANY_EMAIL "mailto:${QUELLAR2_SUPPORT_ADDRESS}"
  BUNDLE_ID "com.corvane.Quellar2"
  DESCRIPTION "Automatic Reverb Reduction"
  PLUGIN_MANUFACTURER_CODE ${QUELLAR2_MANUFACTURER_CODE}
  PLUGIN_CODE ${QUELLAR2_PRODUCT_CODE}
  AAX_CATEGORY ${QUELLAR2_AAX_CATEGORY}
  VERSION 2.0.4
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  COPY_PLUGIN_AFTER_BUILD FALSE
  VST3_CATEGORIES Fx Restoration
  LV2URI "${QUELLAR2_LV2_URI}"
  FORMATS VST3 LV2 Standalone)

# Our code, compiled once for quellar2_core and the plug-in (cmake/Core.cmake).
target_sources(Quellar2 PRIVATE $<TARGET_OBJECTS:quellar2_objects>)
# The plug-in's own copy of the JUCE modules is compiled after quellar2_core's, so that a compiler cache
# serves every module whose code the plug-in client's settings leave unchanged (ccache hashes the
# preprocessed code, not the definitions) instead of compiling both copies side by side.
add_dependencies(Quellar2 quellar2_core)
# The VST3 wrapper would otherwise need the VST2 SDK headers, which are not distributed.
target_compile_definitions(Quellar2 PUBLIC ${QUELLAR2_DEFINITIONS} JUCE_VST3_CAN_REPLACE_VST2=0)
# JUCE 7.0.5's plug-in client falls back to the bare plug-in name as the LV2 URI before it reads the
# generated JuceLV2Defines.h, which makes the URI relative to wherever the bundle lies; give it the real one.
target_compile_definitions(Quellar2 PUBLIC JucePlugin_LV2URI="${QUELLAR2_LV2_URI}")
target_link_libraries(Quellar2
  PRIVATE ${QUELLAR2_JUCE_MODULES} quellar2_binary_data Eigen3::Eigen PkgConfig::QUELLAR_CODECS quellar2_warnings
  PUBLIC juce::juce_recommended_config_flags)
foreach(target Quellar2 Quellar2_VST3 Quellar2_LV2 Quellar2_Standalone)
  target_compile_options(${target} PRIVATE ${QUELLAR2_JUCE_COMPILE_OPTIONS})
endforeach()

# Ardour asks a VST3 for an arrangement the processor refuses (stereo in, mono out on a mono track) and then
# keeps passing the channel counts that the plug-in reported first. Without a list of configurations JUCE's
# VST3 wrapper answers such a request by switching to a "next best" layout (mono in, mono out) that the host
# never learns of, and then clears every block because the host's buffers do not match it. With the list
# (the layouts the processor accepts) the wrapper refuses the request and keeps its layout.
target_compile_definitions(Quellar2_VST3 PRIVATE "JucePlugin_PreferredChannelConfigurations={2,2},{1,1}")

# A plug-in library exports its entry points and nothing else. Our code is compiled with hidden visibility,
# but the standard library's template instances, the resolvers of the target clones and the static
# libraries' symbols would still be exported; the version scripts keep every other name local.
# (The LV2 bundle's description is written through lv2_descriptor's extension data, so it needs no more.)
foreach(format VST3 LV2)
  set(exports ${CMAKE_CURRENT_SOURCE_DIR}/cmake/${format}Exports.map)
  target_link_options(Quellar2_${format} PRIVATE "LINKER:--version-script=${exports}")
  set_property(TARGET Quellar2_${format} APPEND PROPERTY LINK_DEPENDS ${exports})
endforeach()

# Runs after JUCE's own step that writes the LV2 bundle's description: parameter symbols for hosts.
add_custom_command(TARGET Quellar2_LV2 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:Quellar2_LV2>/dsp.ttl
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Lv2Symbols.cmake
  VERBATIM)
