include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/check_compiles.cmake)
# The one lookup of the fast_float headers: configure's, and through
# scripts/fast-float-probe/ that of the scripts, which must agree with it.
# quenfold_find_fast_float() sets fast_float_include (the folder that holds
# fast_float/, empty when none), fast_float_usable (whether a program that reads
# a decimal with them builds) and, when not usable, fast_float_problem (why).
# fast_float is header-only.  Its folder is looked for on every configure
# (NO_CACHE), under CMAKE_PREFIX_PATH and the system's prefixes, then in the
# compiler's own include folders, and the check's key holds the headers'
# contents, so an install, removal or upgrade is seen.
function(quenfold_find_fast_float)
    set(problem "")
    find_path(fast_float_include fast_float/fast_float.h NO_CACHE
        PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(fast_float_include)
        file(GLOB headers ${fast_float_include}/fast_float/*.h)
        set(contents "")
        foreach(header IN LISTS headers)
            file(SHA256 ${header} digest)
            string(APPEND contents "${header} ${digest}\n")
        endforeach()
        string(SHA256 contents "${contents}")
        set(CMAKE_REQUIRED_INCLUDES ${fast_float_include})
        quenfold_check_compiles(QUENFOLD_HAVE_FAST_FLOAT "${fast_float_include};${contents}" [=[
#include <fast_float/fast_float.h>
int main() {
    const char text[] = "1.5";
    double value = 0;
    fast_float::from_chars(text, text + 3, value);
    return value == 1.5 ? 0 : 1;
}
]=])
        set(usable ${QUENFOLD_HAVE_FAST_FLOAT})
        if(NOT usable)
            string(CONCAT problem "fast_float/fast_float.h in ${fast_float_include} does not "
                "compile with ${CMAKE_CXX_COMPILER} (the configure log in CMakeFiles/ says why)")
        endif()
    else()
        set(fast_float_include "")
        set(usable OFF)
        set(problem "fast_float/fast_float.h was not found (Debian: libfast-float-dev)")
    endif()
    set(fast_float_include ${fast_float_include} PARENT_SCOPE)
    set(fast_float_usable ${usable} PARENT_SCOPE)
    set(fast_float_problem ${problem} PARENT_SCOPE)
endfunction()
