# Compiles a host translation unit that includes kestrion.h in each C and C++ standard with
# every warning as an error, and checks that a wrong layout assertion fails in each.
#   cmake -DCC=... -DCXX=... -DSOURCE=... -DINCLUDE=... -DWORK=... -P header_standards.cmake
set(flags -Wall -Wextra -pedantic -Werror -I${INCLUDE})
set(failures "")
foreach(std c89 c99 c11 c17 c++98 c++11 c++14 c++17 c++20)
  if(std MATCHES "^c\\+\\+")
    set(compiler ${CXX})
    set(lang c++)
  else()
    set(compiler ${CC})
    set(lang c)
  endif()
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
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
