# A test that fails on an #include against the layer order (scripts/check-layers names the file,
# line and arrow), so that no layer comes to use one above it unnoticed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME vx_layer_order COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-layers
                                     ${PROJECT_SOURCE_DIR})
