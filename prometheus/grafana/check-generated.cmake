# cmake -DCOMMITTED=FILE -DGENERATED=FILE -P check-generated.cmake: fails,
# showing the difference and the fix, when the committed dashboard is not
# the one dashboard.ts makes.
file(READ ${COMMITTED} committed)
file(READ ${GENERATED} generated)
if(NOT committed STREQUAL generated)
  execute_process(COMMAND diff -u ${COMMITTED} ${GENERATED})
  message(FATAL_ERROR "${COMMITTED} is not what dashboard.ts makes; after a change of the source, commit the "
                      "dashboard it makes: cp ${GENERATED} ${COMMITTED}")
endif()
