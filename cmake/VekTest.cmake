# The build's own product folder: its System folder is the folder of the programs, where the
# message files lie too. Tests run with it as their product folder (VEK_TEST_PRODUCT_DIR).
set(VEK_BUILD_PRODUCT_DIR ${CMAKE_BINARY_DIR}/product)
file(MAKE_DIRECTORY ${VEK_BUILD_PRODUCT_DIR})
if(NOT EXISTS ${VEK_BUILD_PRODUCT_DIR}/System)
  file(CREATE_LINK ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${VEK_BUILD_PRODUCT_DIR}/System SYMBOLIC)
endif()

# vek_test_system_library(folder): the files of a tests' folder into the system library ("SLib:")
# of the build's product folder, where the tests read them.
function(vek_test_system_library folder)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/*)
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${VEK_BUILD_PRODUCT_DIR}/SLib/${name} COPYONLY)
  endforeach()
endfunction()

# vek_add_test(name SOURCES ... LIBS ... [TIMEOUT s] [PRODUCT folder] [ENVIRONMENT VAR=value ...]): one GoogleTest
# program whose tests run each in a namespace of its own (VEK_NAMESPACE and private folders), through the isolating
# launcher, with the environment given.
function(vek_add_test name)
  if(NOT VEK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "WINDOWS" "TIMEOUT;PRODUCT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  # The isolating launcher sets the environment given (a list does not survive test discovery's
  # properties).
  set(launcher $<TARGET_FILE:vek-isolate>)
  foreach(entry ${T_ENVIRONMENT})
    list(APPEND launcher --setenv ${entry})
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # PRODUCT: another product folder for the test program (one without the server, say).
  if(NOT T_PRODUCT)
    set(T_PRODUCT ${VEK_BUILD_PRODUCT_DIR})
  endif()
  add_executable(${name} ${T_SOURCES})
  # A test that opens windows, or starts a program that does (WINDOWS), is labelled "windows":
  # the thread checker's suite leaves it out, as Qt's own threads are not instrumented. Its
  # process leaves the font library's cache to its end.
  set(labels)
  if("QT_QPA_PLATFORM=offscreen" IN_LIST T_ENVIRONMENT OR T_WINDOWS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testkit/src/font_cache_leaks.cpp)
    set(labels LABELS windows)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} testkit GTest::gtest GTest::gmock GTest::gtest_main vek_warnings)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  add_dependencies(${name} vek-isolate vek-testhost)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${labels}
               ENVIRONMENT "VEK_TESTHOST=$<TARGET_FILE:vek-testhost>"
               ENVIRONMENT_MODIFICATION "VEK_TEST_PRODUCT_DIR=set:${T_PRODUCT}")
endfunction()
