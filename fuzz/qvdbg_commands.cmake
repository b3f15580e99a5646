# qv-dbg's command dispatcher and address readers over arbitrary console
# lines. Seeds: fuzz/qvdbg_commands_corpus.
if(TARGET qvdebugger)
  qv_fuzz_target(NAME qvdbg_commands_fuzz
                 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvdbg_commands_fuzz_target.cpp
                 LIBS qvdebugger SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvdbg_commands_corpus)
endif()
