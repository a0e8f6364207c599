# Natural-order sorting against plain code-unit order and ICU collation.
find_package(ICU REQUIRED QUIET COMPONENTS uc i18n)
velmora_benchmark(bench_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_text.cpp DEPS typs ICU::uc ICU::i18n)
