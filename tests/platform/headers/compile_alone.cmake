# Compiles every public header under platform/*/include in a translation unit of its own (twice
# over, for its include guard), as C11 and as C++17, with warnings as errors: a header that
# needs another one included before it fails here. Headers of C++-only libraries are compiled
# as C++ only.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<folder> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>
#         -DCXX_ONLY=<library;...> -P compile_alone.cmake

cmake_minimum_required(VERSION 3.25)

file(GLOB include_dirs LIST_DIRECTORIES true "${SOURCE_DIR}/platform/*/include")
set(include_flags)
foreach(dir IN LISTS include_dirs)
  list(APPEND include_flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failed 0)
set(checked 0)
foreach(dir IN LISTS include_dirs)
  get_filename_component(library "${dir}" DIRECTORY)
  get_filename_component(library "${library}" NAME)
  file(GLOB_RECURSE headers RELATIVE "${dir}" "${dir}/*.h")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" stem)
    set(languages c c++)
    if(library IN_LIST CXX_ONLY)
      set(languages c++)
    endif()
    foreach(language IN LISTS languages)
      if(language STREQUAL "c")
        set(unit "${WORK_DIR}/${stem}.c")
        set(command "${C_COMPILER}" -std=c11)
      else()
        set(unit "${WORK_DIR}/${stem}.cpp")
        set(command "${CXX_COMPILER}" -std=c++17)
      endif()
      file(WRITE "${unit}" "#include <${header}>\n#include <${header}>\n")
      execute_process(
        COMMAND ${command} -x ${language} -fsyntax-only -pedantic-errors -Wall -Wextra -Werror ${include_flags} "${unit}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
      math(EXPR checked "${checked} + 1")
      if(NOT result EQUAL 0)
        math(EXPR failed "${failed} + 1")
        message("${header} does not compile alone as ${language}:\n${output}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no public header found under ${SOURCE_DIR}/platform/*/include")
endif()
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} of ${checked} header compilations failed")
endif()
message("${checked} header compilations passed")
