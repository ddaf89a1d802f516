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
# the module so that `ctest -L <module>` runs one module.
function(vrln_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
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
  gtest_discover_tests(${exe}
    PROPERTIES LABELS ${module}
    DISCOVERY_TIMEOUT 60)
endfunction()
