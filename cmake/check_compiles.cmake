include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
# check_cxx_source_compiles keeps its answer in the cache for good, so a build
# folder that lives on would never notice a header installed or removed since.
# quenfold_check_compiles(VAR KEY SOURCE) checks again whenever the compiler, its
# flags or KEY (what else the answer depends on) differ from the last check's.
function(quenfold_check_compiles var key source)
    set(key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${CMAKE_CXX_FLAGS};${key}")
    if(NOT key STREQUAL "$CACHE{${var}_FOR}")
        unset(${var} CACHE)
    endif()
    check_cxx_source_compiles("${source}" ${var})
    set(${var}_FOR "${key}" CACHE INTERNAL "What the check of ${var} was made for")
endfunction()
