qz_test(records_test SOURCES records_test.cpp LIBS qz_records qz_fam)
