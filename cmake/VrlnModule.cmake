# One library per source folder. Sources are globbed so that adding a file to a
# module never needs an edit here.
function(vrln_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per module folder of tests/, each test labelled with
# the module so that `ctest -L <module>` runs one module. PER_SUITE makes each
# GoogleTest suite one ctest test instead of each test: its tests then share what the
# suite starts once (the FTP tests' servers).
function(vrln_tests module)
  cmake_parse_arguments(ARG "PER_SUITE" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe test_${module})
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} vrln_testkit GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    VRLN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VRLN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${module}/data")
  if(ARG_PER_SUITE)
    set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
    add_custom_command(TARGET ${exe} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${exe}> -D LABEL=${module}
              -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D OUTPUT=${suites_file}
              -P ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
      VERBATIM)
    file(WRITE ${include_file}
      "if(EXISTS \"${suites_file}\")\n  include(\"${suites_file}\")\nelse()\n"
      "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    gtest_discover_tests(${exe}
      PROPERTIES LABELS ${module}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
