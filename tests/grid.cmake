# The string grid and the grid service that pages a work file through it.
qz_test(grid_test SOURCES grid_test.cpp LIBS qz_records qz_fam qz_text Qt6::Widgets Qt6::Test)
