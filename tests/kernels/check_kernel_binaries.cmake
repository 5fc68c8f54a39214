# Checks on the built kernels that no unit test can see:
#  - the module contains no fused multiply-add instruction: every product is
#    rounded before it is added;
#  - each vector path's object file defines no weak (mergeable) symbol outside
#    its own namespace: the linker keeps one copy of a weak symbol, and a copy
#    compiled for AVX-512 would then also run on the scalar and AVX2 paths.
# Arguments: OBJDUMP, NM, MODULE, OBJECTS (a list).
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${MODULE}"
                OUTPUT_VARIABLE disassembly RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not disassemble ${MODULE}")
endif()
string(REGEX MATCHALL "\tv?f(n)?m(add|sub|addsub|subadd)[0-9]*[ps][sdh]" fused "${disassembly}")
if(fused)
  list(LENGTH fused count)
  message(FATAL_ERROR "${MODULE} contains ${count} fused multiply-add instructions")
endif()
if(NOT disassembly MATCHES "vmulpd")
  message(FATAL_ERROR "${MODULE} has no vector multiply: the vector paths are missing")
endif()

set(checked 0)
foreach(object IN LISTS OBJECTS)
  if(NOT object MATCHES "/x86_(avx2|avx512)/")
    continue()
  endif()
  set(path "${CMAKE_MATCH_1}")
  string(LENGTH "${path}" length)
  set(prefix "_ZN9resizedim${length}${path}")
  execute_process(COMMAND "${NM}" --defined-only "${object}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ [WVu] [^\n]+" weak "${symbols}")
  foreach(entry IN LISTS weak)
    string(REGEX REPLACE "^[0-9a-f]+ [WVu] " "" name "${entry}")
    if(NOT name MATCHES "^${prefix}" AND NOT name MATCHES "^DW\\.ref\\.")
      message(FATAL_ERROR "${object} defines the weak symbol ${name} outside resizedim::${path}")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no vector path object files among the kernel objects")
endif()
message(STATUS "no fused multiply-add in ${MODULE}; ${checked} vector path objects keep their symbols")
