target_link_libraries(${name} PRIVATE Qt6::Network)
add_dependencies(${name} qelio-gateway qelio-sim)
