# The comparison with Qt Charts is built only where Qt Charts is installed.
find_package(Qt6 QUIET COMPONENTS Charts)
if(TARGET Qt6::Charts)
  target_link_libraries(bench_trendchart PRIVATE Qt6::Charts)
  target_compile_definitions(bench_trendchart PRIVATE QELIO_HAVE_QTCHARTS=1)
endif()
