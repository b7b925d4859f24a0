# bd_test(<name> LABEL <unit|nats|window> SOURCES <files...> [LIBS <targets...>] [WHOLE])
# One GoogleTest executable; every test in it becomes a ctest entry with the label.
# WHOLE: the executable is one ctest entry instead, so that its suites share
# what they set up once (a started program, a WebDriver session).
find_package(GTest REQUIRED)
function(bd_test name)
  cmake_parse_arguments(T "WHOLE" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    BROVASK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BROVASK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()
