# Shared build settings and the one way a directory declares its library and its tests.

add_library(kiv_options INTERFACE)
target_compile_options(kiv_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KIV_WERROR)
  target_compile_options(kiv_options INTERFACE -Werror)
  # GCC's flow-based warnings misfire on inlined standard containers at -O2 and above; they stay
  # visible but do not fail an optimised build (the sanitizer runs catch the real thing).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kiv_options INTERFACE -Wno-error=maybe-uninitialized
                                                 -Wno-error=stringop-overflow
                                                 -Wno-error=array-bounds -Wno-error=restrict)
  endif()
endif()
if(KIV_SANITIZE STREQUAL "address")
  target_compile_options(kiv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kiv_options INTERFACE -fsanitize=address,undefined)
elseif(KIV_SANITIZE STREQUAL "thread")
  target_compile_options(kiv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kiv_options INTERFACE -fsanitize=thread)
endif()

# Product code sees the source tree through this root: its own folders, and of platform/ only the
# headers, so that a product file naming the simulated desktop behind them (platform/sim) does not
# build. Tests and the simulated desktop itself see the whole tree.
set(KIV_PRODUCT_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
# A link made for another checkout (a moved build directory) is made again.
function(kiv_stage_link target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE ${link})
  endif()
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()
function(kiv_stage_product_includes)
  set(root ${KIV_PRODUCT_INCLUDE_DIR})
  file(MAKE_DIRECTORY ${root}/platform)
  foreach(dir common drevon frostel tamsel vocalen)
    kiv_stage_link(${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir})
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/platform
       ${PROJECT_SOURCE_DIR}/platform/*.h)
  file(GLOB staged RELATIVE ${root}/platform ${root}/platform/*)
  foreach(name ${staged})
    if(NOT name IN_LIST headers)
      file(REMOVE ${root}/platform/${name})
    endif()
  endforeach()
  foreach(name ${headers})
    kiv_stage_link(${PROJECT_SOURCE_DIR}/platform/${name} ${root}/platform/${name})
  endforeach()
endfunction()
kiv_stage_product_includes()

# kiv_library(<name> [WHOLE_TREE] [DIRS <dir>...] [EXCLUDE <file>...] LIBS <deps>...)
# Every .cpp below the directories (this one by default) except *_test.cpp and main.cpp.
# WHOLE_TREE: its own sources see the whole source tree (the simulated desktop, test support).
# EXCLUDE: files below the directories that are not its own.
function(kiv_library name)
  cmake_parse_arguments(ARG "WHOLE_TREE" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${KIV_PRODUCT_INCLUDE_DIR})
  if(ARG_WHOLE_TREE)
    target_include_directories(${name} BEFORE PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  target_link_libraries(${name} PUBLIC kiv_options ${ARG_LIBS})
endfunction()

# kiv_tests(<name> [DIRS <dir>...] LIBS <deps>...)
# One GoogleTest binary from every *_test.cpp below the directories; each test is its own CTest case.
function(kiv_tests name)
  if(NOT KIV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;LABELS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} BEFORE PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Set after discovery by a script of our own: the discovery script splits every list handed to
  # it through PROPERTIES, which would break the labels and the environment.
  set(properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties}"
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES TIMEOUT 120 LABELS [==[${ARG_LABELS}]==]\n"
       "    ENVIRONMENT [==[KIV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KIV_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties}")
endfunction()
