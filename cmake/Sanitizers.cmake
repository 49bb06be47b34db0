# VEK_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer.
option(VEK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VEK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Every target made after this one gets the undefined-behaviour checker's report path from its
  # options (see the source).
  add_library(vek_ubsan_report_path OBJECT ${PROJECT_SOURCE_DIR}/testkit/src/ubsan_report_path.cpp)
  set_target_properties(vek_ubsan_report_path PROPERTIES POSITION_INDEPENDENT_CODE ON)
  link_libraries(vek_ubsan_report_path ${CMAKE_DL_LIBS})
endif()
# VEK_TSAN=ON builds everything with ThreadSanitizer (the shared heap and the message system are
# lock-free; their tests run under it in CI).
option(VEK_TSAN "Build with ThreadSanitizer" OFF)
if(VEK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
