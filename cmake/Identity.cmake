# The settings at the top of CMakeLists.txt as one generated header, dara_Identity.h
# (namespace dara::identity), for the framework, the products, the tools and the tests:
# target dara_identity.
configure_file(${CMAKE_CURRENT_LIST_DIR}/dara_Identity.h.in
               ${CMAKE_BINARY_DIR}/generated/identity/dara_Identity.h @ONLY)
add_library(dara_identity INTERFACE)
target_include_directories(dara_identity INTERFACE ${CMAKE_BINARY_DIR}/generated/identity)
