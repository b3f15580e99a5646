# The expression evaluator through the debugger itself: arbitrary text as one
# expression against the C-compiler fixture (with the typedefs, bitfields,
# arrays in structures and long doubles of cdata.c) loaded into the model
# and the debug tables. The image is built here (gcc -m32, ld -m elf_i386). Seeds:
# fuzz/dbgprint_corpus (the rows of the expression table test).
if(TARGET qvdebugger)
  set(DBGPRINT_FIXTURES ${PROJECT_SOURCE_DIR}/tests/fixtures/debugger)
  set(DBGPRINT_DIR ${CMAKE_CURRENT_BINARY_DIR}/dbgprint_image)
  file(MAKE_DIRECTORY ${DBGPRINT_DIR})
  add_custom_command(
    OUTPUT ${DBGPRINT_DIR}/image
    COMMAND gcc -m32 -gdwarf-4 -O0 -c ${DBGPRINT_FIXTURES}/units_a.c ${DBGPRINT_FIXTURES}/units_b.c
            ${DBGPRINT_FIXTURES}/values.c ${DBGPRINT_FIXTURES}/cdata.c
    COMMAND ld -m elf_i386 -e 0 -o image units_a.o units_b.o values.o cdata.o
    WORKING_DIRECTORY ${DBGPRINT_DIR}
    DEPENDS ${DBGPRINT_FIXTURES}/units_a.c ${DBGPRINT_FIXTURES}/units_b.c ${DBGPRINT_FIXTURES}/values.c
            ${DBGPRINT_FIXTURES}/cdata.c
    COMMENT "C-compiler fixture image for the dbgprint fuzz target")
  add_custom_target(dbgprint_image DEPENDS ${DBGPRINT_DIR}/image)
  qv_fuzz_target(NAME dbgprint_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dbgprint_fuzz_target.cpp
                 LIBS qvdebugger SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/dbgprint_corpus)
  foreach(t dbgprint_fuzz dbgprint_fuzz_replay)
    if(TARGET ${t})
      add_dependencies(${t} dbgprint_image)
      target_compile_definitions(${t} PRIVATE DBGPRINT_IMAGE="${DBGPRINT_DIR}/image")
    endif()
  endforeach()
endif()
