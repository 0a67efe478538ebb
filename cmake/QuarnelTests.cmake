# quarnel_add_test(<name> SOURCES ... LIBS ... [SCREEN] [TIMEOUT s])
# One executable per folder of the tree. SCREEN tests run under Xvfb at
# 1920x1080 because the station's layout is absolute for that screen. Every
# test is built after the pictures, translators and help pages (resources),
# which screen tests read from the build folder.
# Under the sanitizers every test runs several times slower, so its time-out
# is scaled by QUARNEL_SANITIZE_TIMEOUT_FACTOR; test_support compiles the same
# factor in (qntest::slowdown), by which each test stretches its own bounds
# on time, run by ctest or by hand.
find_program(QUARNEL_XVFB_RUN xvfb-run)
set(QUARNEL_SANITIZE_TIMEOUT_FACTOR 5 CACHE STRING "Time-out factor of the tests in a sanitizer build")
# What the sanitizer runtimes are told, in every test and in every program a
# test starts (qntest::childEnvironment), so a child's exit code speaks of
# the child. GCC 12's runtime takes a dynamic TLS block that happens to start
# 16 bytes into a page for one with the header glibc wrote before 2.25, and
# the leak check's tracer then scans a bogus range and dies of SIGSEGV; those
# blocks are heap blocks the leak check reaches anyway, so that interception
# is off.
set(QUARNEL_SANITIZER_ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp"
  "ASAN_OPTIONS=fast_unwind_on_malloc=0:intercept_tls_get_addr=0"
  "UBSAN_OPTIONS=print_stacktrace=1")

function(quarnel_add_test name)
  cmake_parse_arguments(T "SCREEN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${T_LIBS})
  if(QUARNEL_SANITIZE_THREAD)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:test_support_tsan>)
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} resources)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(QUARNEL_SANITIZE OR QUARNEL_SANITIZE_THREAD)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${QUARNEL_SANITIZE_TIMEOUT_FACTOR}")
  endif()
  if(T_SCREEN)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/screen_marker.cpp)
    add_test(NAME ${name}
             COMMAND ${QUARNEL_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "screen" ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "QUARNEL_ARTIFACT_DIR=${CMAKE_BINARY_DIR}/test-artifacts")
  if(QUARNEL_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${QUARNEL_SANITIZER_ENVIRONMENT})
  endif()
  if(QUARNEL_SANITIZE_THREAD)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp second_deadlock_stack=1")
  endif()
endfunction()

# quarnel_add_simd_tests(<test> <gtest filter>)
# Runs the tests of <test> that match the filter once more on each vector form
# of QUARNEL_SIMD_PATHS (tests/CMakeLists.txt), as <test>_<form> with
# QUARNEL_SIMD set; the entry without it runs the widest form the processor has.
# A form this processor lacks is reported skipped (simdform's exit code 77),
# not run narrower.
function(quarnel_add_simd_tests name filter)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} ENVIRONMENT environment)
  foreach(form ${QUARNEL_SIMD_PATHS})
    add_test(NAME ${name}_${form} COMMAND simdform ${form} $<TARGET_FILE:${name}> --gtest_filter=${filter})
    set_tests_properties(${name}_${form} PROPERTIES TIMEOUT ${timeout} LABELS "simd" SKIP_RETURN_CODE 77)
    set_property(TEST ${name}_${form} PROPERTY ENVIRONMENT ${environment} "QUARNEL_SIMD=${form}")
  endforeach()
endfunction()

# quarnel_add_font_tests(<test> <gtest filter>)
# Runs the tests of <test> that match the filter once more, as
# <test>_fewfonts, with fontconfig shown no fonts but those the station's
# language families take their glyphs from (QUARNEL_FEW_FONTS_CONF,
# tests/CMakeLists.txt): what else a machine has installed (the package list
# adds fonts-urw-base35, fonts-droid-fallback and fonts-noto-mono) must not
# change what they find.
function(quarnel_add_font_tests name filter)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} ENVIRONMENT environment)
  get_test_property(${name} LABELS labels)
  set(command $<TARGET_FILE:${name}> --gtest_filter=${filter})
  if(labels AND "screen" IN_LIST labels)
    set(command ${QUARNEL_XVFB_RUN} -a -s "-screen 0 1920x1080x24" ${command})
  else()
    set(labels "")
  endif()
  add_test(NAME ${name}_fewfonts COMMAND ${command})
  set_tests_properties(${name}_fewfonts PROPERTIES TIMEOUT ${timeout} LABELS "${labels};fonts")
  set_property(TEST ${name}_fewfonts PROPERTY ENVIRONMENT ${environment}
    "FONTCONFIG_FILE=${QUARNEL_FEW_FONTS_CONF}")
endfunction()

# quarnel_add_screen_size_test(<test> <WxH> <gtest filter>)
# Runs the tests of the SCREEN test <test> that match the filter once more on
# an Xvfb screen of another size, as <test>_<WxH>: what the station must do
# on whatever screen it gets.
function(quarnel_add_screen_size_test name size filter)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} ENVIRONMENT environment)
  add_test(NAME ${name}_${size}
           COMMAND ${QUARNEL_XVFB_RUN} -a -s "-screen 0 ${size}x24" $<TARGET_FILE:${name}> --gtest_filter=${filter})
  set_tests_properties(${name}_${size} PROPERTIES TIMEOUT ${timeout} LABELS "screen")
  set_property(TEST ${name}_${size} PROPERTY ENVIRONMENT ${environment})
endfunction()
