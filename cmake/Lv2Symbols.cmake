# Run after JUCE writes the LV2 bundle's dsp.ttl (cmake -DTTL=.../dsp.ttl -P Lv2Symbols.cmake): gives every
# parameter an lv2:symbol, its ID with characters other than letters, digits and '_' turned into '_'.
# Hosts that name controls by symbol (jalv's -c SYMBOL=VALUE) then use the IDs ("sensitivity", "band1_2")
# instead of names derived from the plug-in URI ("Quellar2_sensitivity").
file(READ "${TTL}" text)
if(text MATCHES "lv2:symbol \"sensitivity\"")
  return()
endif()
string(REGEX MATCHALL "\nplug:[^ \t\n]+\n\ta lv2:Parameter" parameters "${text}")
if(NOT parameters)
  message(FATAL_ERROR "no lv2:Parameter in ${TTL}")
endif()
set(symbols "\n")
foreach(parameter IN LISTS parameters)
  string(REGEX REPLACE "^\nplug:([^ \t\n]+)\n.*$" "\\1" iri "${parameter}")
  string(MAKE_C_IDENTIFIER "${iri}" symbol)
  string(APPEND symbols "plug:${iri} lv2:symbol \"${symbol}\" .\n")
endforeach()
file(APPEND "${TTL}" "${symbols}")
