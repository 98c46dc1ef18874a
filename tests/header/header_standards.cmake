# Compiles a host translation unit that includes kestrion.h in each C and C++ standard with
# every warning as an error, checks that a wrong layout assertion fails in each, and
# compiles every public header on its own.
#   cmake -DCC=... -DCXX=... -DSOURCE=... -DINCLUDE=... -DWORK=... -P header_standards.cmake
set(flags -Wall -Wextra -pedantic -Werror -I${INCLUDE})
set(failures "")
# The compiler and language of a standard's name: c++NN for C++, cNN for C.
macro(compiler_for std)
  if(${std} MATCHES "^c\\+\\+")
    set(compiler ${CXX})
    set(lang c++)
  else()
    set(compiler ${CC})
    set(lang c)
  endif()
endmacro()
foreach(std c89 c99 c11 c17 c++98 c++11 c++14 c++17 c++20)
  compiler_for(${std})
  execute_process(COMMAND ${compiler} -std=${std} ${flags} -x ${lang} -c ${SOURCE} -o ${WORK}/header_${std}.o
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(APPEND failures "${std}: the header does not compile cleanly:\n${out}${err}\n")
  endif()
  execute_process(COMMAND ${compiler} -std=${std} ${flags} -DKST_WRONG_ASSERTION -x ${lang} -c ${SOURCE}
                          -o ${WORK}/header_${std}_wrong.o
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(result EQUAL 0)
    string(APPEND failures "${std}: a wrong layout assertion compiled\n")
  elseif(NOT err MATCHES "static assertion failed|static_assert failed|is negative|negative size")
    string(APPEND failures "${std}: a wrong layout assertion failed for another reason:\n${err}\n")
  endif()
  message(STATUS "${std}: checked")
endforeach()
# Every public header compiles on its own, first in a translation unit, in C and C++.
file(GLOB headers ${INCLUDE}/kestrion*.h)
foreach(header ${headers})
  get_filename_component(name ${header} NAME)
  foreach(std c89 c11 c++98 c++17)
    compiler_for(${std})
    execute_process(COMMAND ${compiler} -std=${std} ${flags} -x ${lang} -fsyntax-only ${header}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
      string(APPEND failures "${name} alone, ${std}: does not compile cleanly:\n${out}${err}\n")
    endif()
  endforeach()
endforeach()
message(STATUS "each header alone: checked")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
