# Helpers shared by every folder: warnings, sanitizers and test registration in one place.

if(KELVANE_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KELVANE_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KELVANE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "KELVANE_SANITIZER must be empty, 'address' or 'thread'")
endif()

# Applies the project's warning policy to a target of our own code.
function(kelvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kelvane_add_test(<name> SOURCES ... [LIBS ...] [NEEDS_PRODUCER] [QT])
# One test executable per unit; every GoogleTest case becomes its own CTest test.
# NEEDS_PRODUCER points the GenTL path at the project's simulated producers only.
# QT marks a test that makes a Qt GUI application (leak reports of Qt itself are suppressed).
function(kelvane_add_test name)
  cmake_parse_arguments(ARG "NEEDS_PRODUCER;QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  kelvane_warnings(${name})
  # No test writes a cache into the home folder: the cache folder cannot be made below
  # /dev/null. Settings that a test saves without a folder of its own land in the build tree,
  # never among the user's own settings.
  set(env "QT_QPA_PLATFORM=offscreen" "XDG_CACHE_HOME=/dev/null/kelvane_tests"
          "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test_config")
  if(KELVANE_SANITIZER STREQUAL "address")
    # The sanitizer's own record of a loaded library's thread-local block guesses the block's
    # bounds from the bytes before it when the block does not start a heap chunk; with a
    # producer loaded at run time the guess reads garbage, and the leak check crashes at exit.
    # Without that record the block is still found from the thread's block table.
    set(asan_options "intercept_tls_get_addr=0")
    if(ARG_QT)
      # Qt's own objects that live until the process ends are no leaks of ours; full stacks let
      # the suppressions see Qt's frames, which have no frame pointers.
      list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan_qt.supp:print_suppressions=0")
      string(APPEND asan_options ":fast_unwind_on_malloc=0")
    endif()
    list(APPEND env "ASAN_OPTIONS=${asan_options}")
  endif()
  if(ARG_NEEDS_PRODUCER)
    list(APPEND env "GENICAM_GENTL64_PATH=${KELVANE_PRODUCER_DIR}" "GENICAM_GENTL32_PATH=${KELVANE_PRODUCER_DIR}")
    if(TARGET sim_producers)
      add_dependencies(${name} sim_producers)
    endif()
  endif()
  # A sanitizer build runs the heaviest tests many times slower (one took 250 s of its 300 under
  # AddressSanitizer on a busy machine): its tests get more time, the normal build's limit stays.
  set(test_timeout 300)
  if(NOT KELVANE_SANITIZER STREQUAL "")
    set(test_timeout 900)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${test_timeout})
  # A list-valued ENVIRONMENT loses all but its first entry on the way through the discovery
  # script, so it is set on every discovered test by a file included after the discovery.
  set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${env_file}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${env}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
endfunction()
