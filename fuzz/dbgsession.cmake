# qv-dbg sessions: up to 20 command lines run by the interpreter against the
# bundled example (examples/sum.s through qv-as and qv-ld) or the C-compiler
# fixture (gcc -m32, ld -m elf_i386), chosen by the first byte. Both images
# are built here. Seeds: fuzz/dbgsession_corpus (the lists' session tests).
if(TARGET qvdebugger AND TARGET qv-as AND TARGET qv-ld)
  set(DBGSESSION_FIXTURES ${PROJECT_SOURCE_DIR}/tests/fixtures/debugger)
  set(DBGSESSION_DIR ${CMAKE_CURRENT_BINARY_DIR}/dbgsession_images)
  file(MAKE_DIRECTORY ${DBGSESSION_DIR})
  add_custom_command(
    OUTPUT ${DBGSESSION_DIR}/sum.bin ${DBGSESSION_DIR}/gcc.bin
    COMMAND $<TARGET_FILE:qv-as> -o sum.o ${PROJECT_SOURCE_DIR}/examples/sum.s
    COMMAND $<TARGET_FILE:qv-ld> -o sum.bin sum.o
    COMMAND gcc -m32 -gdwarf-4 -O0 -c ${DBGSESSION_FIXTURES}/units_a.c
            ${DBGSESSION_FIXTURES}/units_b.c ${DBGSESSION_FIXTURES}/values.c
    COMMAND ld -m elf_i386 -e 0 -o gcc.bin units_a.o units_b.o values.o
    WORKING_DIRECTORY ${DBGSESSION_DIR}
    DEPENDS qv-as qv-ld ${PROJECT_SOURCE_DIR}/examples/sum.s ${DBGSESSION_FIXTURES}/units_a.c
            ${DBGSESSION_FIXTURES}/units_b.c ${DBGSESSION_FIXTURES}/values.c
    COMMENT "images for the dbgsession fuzz target")
  add_custom_target(dbgsession_images DEPENDS ${DBGSESSION_DIR}/sum.bin ${DBGSESSION_DIR}/gcc.bin)
  qv_fuzz_target(NAME dbgsession_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dbgsession_fuzz_target.cpp
                 LIBS qvdebugger SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/dbgsession_corpus)
  foreach(t dbgsession_fuzz dbgsession_fuzz_replay)
    if(TARGET ${t})
      add_dependencies(${t} dbgsession_images)
      target_compile_definitions(${t} PRIVATE DBGSESSION_SUM="${DBGSESSION_DIR}/sum.bin"
                                              DBGSESSION_GCC="${DBGSESSION_DIR}/gcc.bin")
    endif()
  endforeach()
endif()
