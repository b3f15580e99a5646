# qv-as over a main source with include files and -t/-v, checking the files
# a run leaves. Seeds: fuzz/qvas_files_corpus (a flags byte, then the files).
qv_fuzz_target(NAME qvas_files_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvas_files_fuzz_target.cpp
               LIBS qvas qv SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvas_files_corpus)
