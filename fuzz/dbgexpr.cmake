# The expression evaluator over arbitrary text. Seeds: fuzz/dbgexpr_corpus
# (the rows of the evaluator's table test).
qv_fuzz_target(NAME dbgexpr_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dbgexpr_fuzz_target.cpp
               LIBS qvdebugger SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/dbgexpr_corpus)
if(TARGET dbgexpr_fuzz_replay)
  target_include_directories(dbgexpr_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests/debugger)
endif()
if(TARGET dbgexpr_fuzz)
  target_include_directories(dbgexpr_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests/debugger)
endif()
