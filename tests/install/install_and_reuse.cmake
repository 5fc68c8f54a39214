# Installs the build into a fresh prefix and uses it the three ways a user
# would: a CMake project through find_package, the resizedim tool, and the
# Python package, each from the prefix alone.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DSAMPLE=... -P install_and_reuse.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# Nothing installed may point back into the build tree.
foreach(binary bin/resizedim bin/resizedim-run lib/resizeDim.so lib/libresizedim_c.so lib/liborv.so)
  run("readelf ${binary}" readelf -d "${prefix}/${binary}")
  if(run_output MATCHES "${BUILD_DIR}")
    message(FATAL_ERROR "${binary} refers to the build tree:\n${run_output}")
  endif()
endforeach()

run("configure the consumer" ${CMAKE_COMMAND} -S "${SOURCE_DIR}/consumer" -B "${WORK_DIR}/consumer"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run("build the consumer" ${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("run the consumer" "${WORK_DIR}/consumer/consumer")
if(NOT run_output STREQUAL "2.5\n")
  message(FATAL_ERROR "the consumer printed '${run_output}'")
endif()

run("installed resizedim" ${CMAKE_COMMAND} -E env --unset=RESIZEDIM_MODULE
    "${prefix}/bin/resizedim" resize "${SAMPLE}" "${WORK_DIR}/half.png" --scale 0.5)
if(NOT EXISTS "${WORK_DIR}/half.png")
  message(FATAL_ERROR "resizedim wrote no output")
endif()

run("installed Python package" ${CMAKE_COMMAND} -E env --unset=RESIZEDIM_MODULE --unset=RESIZEDIM_C_LIBRARY
    "PYTHONPATH=${prefix}/lib/python3/dist-packages" /usr/bin/python3 -c "
import os, numpy as np, resizedim
from resizedim import _native
paths = [resizedim.__file__, *_native._locations()]
prefix = os.path.realpath('${prefix}')
assert all(os.path.realpath(p).startswith(prefix + os.sep) for p in paths), paths
out = resizedim.resize(np.arange(12.0).reshape(3, 4), shape=(3, 2), kernel='box')
assert np.array_equal(out, [[0.5, 2.5], [4.5, 6.5], [8.5, 10.5]]), out
")
message(STATUS "installed to ${prefix} and used from there")
