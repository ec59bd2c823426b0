# Prints the gzipped size of each of the page's files and their total, writes
# them to DIST/size.txt, and fails above the page's budget.
set(budget 300000)  # 300 kB
set(total 0)
set(report "")
file(GLOB files RELATIVE ${DIST} ${DIST}/*.gz)
list(SORT files)
foreach(name ${files})
  file(SIZE ${DIST}/${name} size)
  math(EXPR total "${total} + ${size}")
  string(APPEND report "  ${name} ${size} bytes\n")
endforeach()
string(APPEND report "  total ${total} bytes (budget ${budget})\n")
message(STATUS "mpu6050-view page, gzipped:\n${report}")
file(WRITE ${DIST}/size.txt "${report}")
if(total GREATER budget)
  message(FATAL_ERROR "The page is ${total} bytes gzipped, over its budget of ${budget}")
endif()
