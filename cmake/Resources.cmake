# Fonts, icons and the logo are compiled in with JUCE's binary-data generator (namespace QuellarBinaryData).
# The network weights are embedded separately (see network/), as a single assembler include of the text file.
file(GLOB QUELLAR2_BINARY_RESOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/*.ttf
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/*.svg
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/*.png)
if(NOT QUELLAR2_BINARY_RESOURCES)
  # juce_add_binary_data needs at least one file; the placeholder keeps the build working until the
  # real resources are in place.
  set(QUELLAR2_BINARY_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources/README.md)
endif()
juce_add_binary_data(quellar2_binary_data
  HEADER_NAME QuellarBinaryData.h
  NAMESPACE QuellarBinaryData
  SOURCES ${QUELLAR2_BINARY_RESOURCES})
set_target_properties(quellar2_binary_data PROPERTIES POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
