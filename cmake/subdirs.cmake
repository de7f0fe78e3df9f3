# Adds every direct subfolder of the current folder that has a CMakeLists.txt
# (but those named after EXCLUDE), so that a new test or bench folder only
# needs a CMakeLists.txt of its own.
macro(rk_add_subdirs)
  cmake_parse_arguments(_rk "" "" "EXCLUDE" ${ARGN})
  file(GLOB _rk_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _rk_children)
  foreach(_rk_child ${_rk_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_rk_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_rk_child}/CMakeLists.txt
       AND NOT _rk_child IN_LIST _rk_EXCLUDE)
      add_subdirectory(${_rk_child})
    endif()
  endforeach()
endmacro()

# Adds a GoogleTest binary from the given sources, linked to the given
# libraries, and registers each of its tests with CTest.
function(rk_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # gtest_discover_tests splits a property value at ';', so an ENVIRONMENT
  # list would keep only its first entry; the tests run through env instead.
  # The codec module is built next to build/reelknit, which finds it in its
  # own folder; a test finds it through its run path, and under CTest also
  # through LD_LIBRARY_PATH (the sanitizers' dlopen does not search the
  # program's run path).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;RK_SOURCE_DIR=${CMAKE_SOURCE_DIR};RK_BINARY_DIR=${CMAKE_BINARY_DIR};LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}")
  set_property(TARGET ${name} APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR})
  if(A_LABELS)
    # Labelled tests are listed when CTest runs, so that tests over a folder
    # of files follow the folder as it is then.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${A_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
