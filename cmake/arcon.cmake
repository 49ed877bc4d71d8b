# Helpers shared by every folder: one library target per source folder, one GoogleTest binary per test
# folder. Sources are globbed so that a new file in a folder needs no edit here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# arcon_library(<name> [DEPS <targets...>])
# Builds arcon_<name> from every .cpp file in the calling folder.
function(arcon_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(arcon_${name} STATIC ${sources})
  target_include_directories(arcon_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(arcon_${name} PUBLIC ${ARG_DEPS})
endfunction()

# arcon_test(<name> [DEPS <targets...>])
# Builds test_<name> from every .cpp file in the calling folder and registers its tests with CTest.
function(arcon_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The local services load the recognition module beside the arcon executable; tests have the recognizer
  # linked in instead.
  if("arcon_local_services" IN_LIST ARG_DEPS)
    target_link_libraries(test_${name} PRIVATE arcon_recognizer)
  endif()
  target_compile_definitions(test_${name} PRIVATE
    ARCON_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ARCON_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
