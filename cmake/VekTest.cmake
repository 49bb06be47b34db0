# vek_add_test(name SOURCES ... LIBS ...): one GoogleTest program whose tests run each in a
# namespace of its own (VEK_NAMESPACE and private folders), through the isolating launcher.
function(vek_add_test name)
  if(NOT VEK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testkit GTest::gtest GTest::gmock GTest::gtest_main vek_warnings)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR $<TARGET_FILE:vek-isolate>)
  add_dependencies(${name} vek-isolate vek-testhost)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "VEK_TESTHOST=$<TARGET_FILE:vek-testhost>")
endfunction()
