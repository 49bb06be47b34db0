# VEK_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer.
option(VEK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VEK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# VEK_TSAN=ON builds everything with ThreadSanitizer (the shared heap and the message system are
# lock-free; their tests run under it in CI).
option(VEK_TSAN "Build with ThreadSanitizer" OFF)
if(VEK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
