target_compile_definitions(bench_xmodem PRIVATE QELIO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
