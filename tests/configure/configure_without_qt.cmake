# Configures SOURCE_DIR without the desktop program in a fresh folder below WORK_DIR and
# removes the folder again; fails with CMake's output when the configure fails.
string(RANDOM LENGTH 10 suffix)
set(tree "${WORK_DIR}/qt-free-${suffix}")
file(REMOVE_RECURSE "${tree}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${tree}" -G "${GENERATOR}"
          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DVO28_BUILD_APP=OFF -DVO28_BUILD_BENCH=OFF
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(REMOVE_RECURSE "${tree}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without Qt failed (${rc}):\n${out}\n${err}")
endif()
message(STATUS "configure without Qt: ok")
