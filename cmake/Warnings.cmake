# Warnings every target of the project compiles with; VEK_WERROR=ON (CI's builds: scripts/dev.sh
# sets it when CI=true) makes them errors.
option(VEK_WERROR "Treat warnings as errors" OFF)
add_library(vek_warnings INTERFACE)
target_compile_options(vek_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough -Wnull-dereference
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>
  $<$<BOOL:${VEK_WERROR}>:-Werror>)
