# cmake -DBUILD_DIR=<dir> -DTARGETS=<name,...> -P check_platform_door.cmake
# Each <name> must build and <name>_sim must fail, for want of the simulated desktop's header.
string(REPLACE "," ";" targets "${TARGETS}")
foreach(target ${targets})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${target} should build:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}_sim
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${target}_sim built: product code can include platform/sim")
  endif()
  if(NOT output MATCHES "platform/sim/world/world\\.h'?:? (No such file|file not found)")
    message(FATAL_ERROR "${target}_sim failed for another reason:\n${output}")
  endif()
endforeach()
