# The plug-in's identity codes, AAX category and addresses have one home, processor/PluginIdentity.h; the plug-in call
# (cmake/Plugin.cmake) takes them from there, so that the build and the code can never disagree.
set(QUELLAR2_IDENTITY_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/processor/PluginIdentity.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLAR2_IDENTITY_HEADER})
file(READ ${QUELLAR2_IDENTITY_HEADER} quellar2_identity_text)

function(quellar2_identity_value variable pattern)
  if(NOT quellar2_identity_text MATCHES "${pattern}")
    message(FATAL_ERROR "processor/PluginIdentity.h: no value matching ${pattern}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

quellar2_identity_value(QUELLAR2_MANUFACTURER_CODE "manufacturerCode\\[\\] = \"([A-Za-z0-9]+)\";")
quellar2_identity_value(QUELLAR2_PRODUCT_CODE "productCode\\[\\] = \"([A-Za-z0-9]+)\";")
quellar2_identity_value(QUELLAR2_SUPPORT_ADDRESS "supportAddress\\[\\] = \"([^\"]+)\";")
quellar2_identity_value(QUELLAR2_WEBSITE_HOST "websiteHost\\[\\] = \"([^\"]+)\";")
quellar2_identity_value(QUELLAR2_AAX_CATEGORY "aaxCategory = (0x[0-9A-Fa-f]+|[0-9]+);")
