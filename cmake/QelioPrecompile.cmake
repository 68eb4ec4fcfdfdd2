# Qt's headers are most of what a file here compiles: precompiled once per
# target, each file then costs a fraction. Clang only (its PCH caches in ccache
# with the sloppiness scripts/test.sh sets); one PCH per target because clang
# refuses a PCH made under other macro definitions. Worth it from about five
# files up.
option(QELIO_PCH "Precompile Qt's headers (clang builds)" ON)

# qelio_precompile(<target> <Qt module>...): the modules' umbrella headers.
function(qelio_precompile target)
  if(NOT QELIO_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(headers)
  foreach(module ${ARGN})
    list(APPEND headers <${module}/${module}>)
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # Without the timestamp ccache can hash the PCH like any other input.
  target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
endfunction()
