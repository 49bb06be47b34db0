# How a program or a component of the system is declared. Each lands in the programs' folder
# (build/<preset>/bin, "Prod:\System" of the build's product folder) and in System/ of an install,
# and links VEKGLib or the library's objects (vekglib_internal), never both.
#
# vek_add_program(name SOURCES ... [LIBS ...] [INTERNAL] [QT] [WINDOW_TESTS ...] [TESTS ...])
#   A program. INTERNAL links the library's objects instead of libVEKGLib.so (a program that
#   reaches the library's insides, as VEKcom32's tests do); QT adds the Qt companion and Qt
#   Widgets. TESTS: GoogleTest sources of a test program <name>_tests over the same libraries;
#   WINDOW_TESTS: those of <name>_window_tests, run under the offscreen Qt platform.
# vek_add_component(name SOURCES ... [LIBS ...] [QT] [TESTS ...])
#   A component: a shared library whose only exports are its four class-factory entry points
#   (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer).

# vek_link_harness(target [HOST] LIBS ...)
#   A benchmark or fuzz target that exercises the libraries LIBS: it links them and the general
#   library once, as those libraries' own link interfaces (INTERFACE_LINK_LIBRARIES, walked
#   through) decide: when one of them brings libVEKGLib.so, that is the target's library;
#   otherwise the library's objects (vekglib_internal). HOST links libVEKGLib.so, as every host of
#   a component does; it fails when a library brings the objects.

set(VEK_INSTALL_SYSTEM System)

# Whether the link interfaces of `libs`, walked through, name `wanted`.
function(vek_links_target out wanted)
  set(queue ${ARGN})
  set(seen)
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(lib STREQUAL wanted OR aliased STREQUAL wanted)
      set(found TRUE)
      break()
    endif()
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vek_link_harness target)
  cmake_parse_arguments(H "HOST" "" "LIBS" ${ARGN})
  vek_links_target(shared VEKGLib ${H_LIBS})
  vek_links_target(objects vekglib_internal ${H_LIBS})
  if(H_HOST OR shared)
    if(objects)
      message(FATAL_ERROR "${target}: its libraries bring both VEKGLib and vekglib_internal")
    endif()
    set(general VEKGLib)
  else()
    set(general vekglib_internal)
  endif()
  target_link_libraries(${target} PRIVATE ${H_LIBS} ${general} platform vek_warnings)
endfunction()

# What a program or component links, checked: VEKGLib and its objects never together.
function(vek_resolve_libraries out)
  cmake_parse_arguments(R "INTERNAL;QT" "" "LIBS" ${ARGN})
  set(libs ${R_LIBS})
  if(R_INTERNAL)
    list(APPEND libs vekglib_internal)
  elseif(R_QT)
    list(APPEND libs VEKGLibQt VEKGLib)
  else()
    list(APPEND libs VEKGLib)
  endif()
  if(R_QT)
    find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
    list(APPEND libs Qt6::Widgets)
  endif()
  if("VEKGLib" IN_LIST libs AND "vekglib_internal" IN_LIST libs)
    message(FATAL_ERROR "${ARGV0}: links both VEKGLib and vekglib_internal; a program links one of them")
  endif()
  list(APPEND libs platform vek_warnings)
  list(REMOVE_DUPLICATES libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

function(vek_add_program name)
  cmake_parse_arguments(P "INTERNAL;QT" "" "SOURCES;LIBS;TESTS;WINDOW_TESTS" ${ARGN})
  set(flags)
  if(P_INTERNAL)
    list(APPEND flags INTERNAL)
  endif()
  if(P_QT)
    list(APPEND flags QT)
  endif()
  vek_resolve_libraries(libs ${flags} LIBS ${P_LIBS})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${libs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                                           INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} RUNTIME DESTINATION ${VEK_INSTALL_SYSTEM})
  vek_add_target_tests(${name} TESTS ${P_TESTS} WINDOW_TESTS ${P_WINDOW_TESTS} LIBS ${P_LIBS} ${flags})
endfunction()

function(vek_add_component name)
  cmake_parse_arguments(C "QT" "" "SOURCES;LIBS;TESTS;WINDOW_TESTS" ${ARGN})
  set(flags)
  if(C_QT)
    list(APPEND flags QT)
  endif()
  vek_resolve_libraries(libs ${flags} LIBS ${C_LIBS})
  add_library(${name} SHARED ${C_SOURCES})
  target_link_libraries(${name} PRIVATE ${libs})
  target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/component_exports.map)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                                           INSTALL_RPATH "$ORIGIN"
                                           LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/component_exports.map)
  install(TARGETS ${name} LIBRARY DESTINATION ${VEK_INSTALL_SYSTEM})
  vek_add_target_tests(${name} TESTS ${C_TESTS} WINDOW_TESTS ${C_WINDOW_TESTS} LIBS ${C_LIBS} ${flags})
endfunction()

# The test programs of a program or component: <name>_tests and, under the offscreen platform,
# <name>_window_tests. They link the library's objects, as every test of the system does.
function(vek_add_target_tests name)
  cmake_parse_arguments(T "INTERNAL;QT" "" "TESTS;WINDOW_TESTS;LIBS" ${ARGN})
  set(qt)
  set(windows)
  if(T_QT)
    find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
    set(qt Qt6::Widgets)
    set(windows WINDOWS)  # the tests of a window program start it
  endif()
  if(T_TESTS)
    vek_add_test(${name}_tests SOURCES ${T_TESTS} LIBS ${T_LIBS} vekglib_internal ${qt} ${windows})
  endif()
  if(T_WINDOW_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
    vek_add_test(${name}_window_tests SOURCES ${T_WINDOW_TESTS} LIBS ${T_LIBS} vekglib_internal Qt6::Widgets
                 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
endfunction()

# The rest of an installed product folder: its empty library folders and the server's service
# unit, which names the installed program.
function(vek_install_product)
  install(CODE "
    set(product \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(MAKE_DIRECTORY \"\${product}/SLib\" \"\${product}/ALib\")
    set(VEK_INSTALL_PRODUCT_DIR \"\${CMAKE_INSTALL_PREFIX}\")
    set(VEK_INSTALL_SYSTEM_DIR \"\${CMAKE_INSTALL_PREFIX}/${VEK_INSTALL_SYSTEM}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/vekcom32.service.in\" \"\${product}/${VEK_INSTALL_SYSTEM}/vekcom32.service\" @ONLY)
    message(STATUS \"Installing: \${product}/${VEK_INSTALL_SYSTEM}/vekcom32.service\")
  ")
endfunction()
