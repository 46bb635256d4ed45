# Fonts, icons and the logo are compiled in with JUCE's binary-data generator (namespace QuellarBinaryData).
# The network weights are embedded separately (see network/), as a single assembler include of the text file.
file(GLOB QUELLAR2_BINARY_RESOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/*.ttf
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/*.svg
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/*.png)
if(NOT QUELLAR2_BINARY_RESOURCES)
  # juceaide needs at least one file; the placeholder keeps the build working until the
  # real resources are in place.
  set(QUELLAR2_BINARY_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources/README.md)
endif()
# juceaide writes each generated file only when its contents change. JUCE's juce_add_binary_data makes the
# step depend on its list of inputs alone, which every configuration rewrites: the outputs then stayed older
# than the list, and every later build generated them again (and an edited resource not at all). Here the
# list is rewritten only when it changes, the step depends on the resources too, and it touches its
# outputs, so that a build with nothing changed generates nothing.
# (The folder JUCE would use, so that the include paths, and so compiler caches, stay as they were.)
set(QUELLAR2_BINARY_DATA_DIR ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_quellar2_binary_data/JuceLibraryCode)
set(QUELLAR2_BINARY_DATA_OUTPUTS ${QUELLAR2_BINARY_DATA_DIR}/QuellarBinaryData.h)
list(LENGTH QUELLAR2_BINARY_RESOURCES quellar2_resource_count)
foreach(index RANGE 1 ${quellar2_resource_count})
  list(APPEND QUELLAR2_BINARY_DATA_OUTPUTS ${QUELLAR2_BINARY_DATA_DIR}/BinaryData${index}.cpp)
endforeach()
list(JOIN QUELLAR2_BINARY_RESOURCES "\n" quellar2_resource_list)
file(CONFIGURE OUTPUT ${QUELLAR2_BINARY_DATA_DIR}/inputs.txt CONTENT "${quellar2_resource_list}\n")
add_custom_command(OUTPUT ${QUELLAR2_BINARY_DATA_OUTPUTS}
  COMMAND juce::juceaide binarydata QuellarBinaryData QuellarBinaryData.h ${QUELLAR2_BINARY_DATA_DIR}
          ${QUELLAR2_BINARY_DATA_DIR}/inputs.txt
  COMMAND ${CMAKE_COMMAND} -E touch ${QUELLAR2_BINARY_DATA_OUTPUTS}
  DEPENDS ${QUELLAR2_BINARY_DATA_DIR}/inputs.txt ${QUELLAR2_BINARY_RESOURCES}
  VERBATIM)
add_library(quellar2_binary_data STATIC ${QUELLAR2_BINARY_DATA_OUTPUTS})
target_include_directories(quellar2_binary_data INTERFACE ${QUELLAR2_BINARY_DATA_DIR})
target_compile_features(quellar2_binary_data PRIVATE cxx_std_17)
set_target_properties(quellar2_binary_data PROPERTIES POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
