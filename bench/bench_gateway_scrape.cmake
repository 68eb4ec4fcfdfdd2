find_package(ZLIB REQUIRED)
target_link_libraries(${name} PRIVATE qelio_gateway ZLIB::ZLIB)
