# Prints the gzipped size of each of the page's files and their total, writes
# them to DIST/size.txt, and fails above the page's budget.
set(budget 300000)  # 300 kB
set(total 0)
set(report "")
foreach(name index.html app.js app.css)
  file(SIZE ${DIST}/${name}.gz size)
  math(EXPR total "${total} + ${size}")
  string(APPEND report "  ${name}.gz ${size} bytes\n")
endforeach()
string(APPEND report "  total ${total} bytes (budget ${budget})\n")
message(STATUS "mpu6050-view page, gzipped:\n${report}")
file(WRITE ${DIST}/size.txt "${report}")
if(total GREATER budget)
  message(FATAL_ERROR "The page is ${total} bytes gzipped, over its budget of ${budget}")
endif()
