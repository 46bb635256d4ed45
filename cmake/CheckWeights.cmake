# Fails the configuration, with the reason, when the network's weight file is missing or empty: a build
# without it would assemble an empty weight table and a plug-in that passes audio unprocessed.
# Included by Core.cmake; also runs on its own: cmake -DQUELLAR2_WEIGHTS_FILE=PATH -P cmake/CheckWeights.cmake
if(NOT QUELLAR2_WEIGHTS_FILE)
  message(FATAL_ERROR "QUELLAR2_WEIGHTS_FILE is not set")
endif()
if(NOT EXISTS "${QUELLAR2_WEIGHTS_FILE}" OR IS_DIRECTORY "${QUELLAR2_WEIGHTS_FILE}")
  message(FATAL_ERROR "The network weight file ${QUELLAR2_WEIGHTS_FILE} does not exist. It holds the 616 "
    "weight literals of the built-in network (one per line) and is part of the repository: restore it "
    "(git checkout -- resources/network_weights.txt) or point QUELLAR2_WEIGHTS_FILE at a weight file.")
endif()
file(SIZE "${QUELLAR2_WEIGHTS_FILE}" QUELLAR2_WEIGHTS_SIZE)
if(QUELLAR2_WEIGHTS_SIZE EQUAL 0)
  message(FATAL_ERROR "The network weight file ${QUELLAR2_WEIGHTS_FILE} is empty; it must hold the 616 "
    "weight literals of the built-in network, one per line.")
endif()
