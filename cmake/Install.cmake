# `cmake --install build [--prefix P]`: the plug-in bundles where Linux hosts look for them (P/lib/lv2,
# P/lib/vst3; with the default prefix /usr/local, every user's hosts find them), the Standalone and the
# renderer in P/bin. Nothing else is installed: tests, benchmarks and the other tools stay in the build.
foreach(format LV2 VST3)
  string(TOLOWER ${format} folder)
  get_target_property(bundle Quellar2_${format} JUCE_PLUGIN_ARTEFACT_FILE)
  install(DIRECTORY "${bundle}" DESTINATION lib/${folder} USE_SOURCE_PERMISSIONS)
endforeach()
install(TARGETS Quellar2_Standalone quellar2-render RUNTIME DESTINATION bin)
