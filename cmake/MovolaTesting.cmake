# movola_sanitized_test_needs(<targets>...)
# What the unit and integration tests run: their executables and the programs they start. The
# target movola_sanitized_tests builds exactly these (scripts/test.sh --sanitize), not the widget
# tests, tools and benchmarks that take most of a build under the sanitizers.
function(movola_sanitized_test_needs)
  set_property(GLOBAL APPEND PROPERTY MOVOLA_SANITIZED_TEST_NEEDS ${ARGN})
endfunction()

# movola_add_test(NAME <name> LABEL <unit|integration|gui> SOURCES <files>... [LIBS <targets>...]
#                 [ENVIRONMENT <VAR=value>...] [RESOURCE_LOCK <names>...] [TIMEOUT <seconds>])
# One QtTest executable, registered with CTest under its label. Every test links the shared
# fakes (test clock, console capture) and runs with the working directory of its build folder.
function(movola_add_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE movola_test_fakes Qt6::Test ${ARG_LIBS})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "MOVOLA_SOURCE_DIR=${PROJECT_SOURCE_DIR};MOVOLA_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENVIRONMENT}")
  # Tests with windows share the session's one display: a window shown by one of them takes the
  # keyboard focus that another is waiting for, so they take turns.
  if(ARG_LABEL STREQUAL "gui")
    list(APPEND ARG_RESOURCE_LOCK movola_display)
  else()
    movola_sanitized_test_needs(${ARG_NAME})
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()
