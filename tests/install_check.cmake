# The install step as a user runs it: `cmake --install BUILD_DIR --prefix
# PREFIX` puts the program and its manual page where PATH and man look.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(file bin/quorbit share/man/man1/quorbit.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/quorbit" --version RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT out MATCHES "^quorbit [0-9.]+\n$")
  message(FATAL_ERROR "the installed program's --version gave status ${status}: ${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
