# qv-as over arbitrary source text. Seeds: fuzz/corpus and the qv-as test
# fixture directories.
set(QVAS_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
foreach(dir cli d6 directives lexer listing output parser reader)
  list(APPEND QVAS_SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/${dir})
endforeach()
qv_fuzz_target(NAME qvas_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvas_fuzz_target.cpp
               LIBS qvas qv SEEDS ${QVAS_SEEDS})
