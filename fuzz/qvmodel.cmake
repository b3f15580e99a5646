# The model's image loader and decoder over arbitrary image bytes. Seeds:
# fuzz/qvmodel_corpus (small ELF32 images, good and broken).
if(TARGET qvmodel)
  qv_fuzz_target(NAME qvmodel_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvmodel_fuzz_target.cpp
                 LIBS qvmodel SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvmodel_corpus)
endif()
