# The form bases and the settings file of the computer.
qz_test(forms_test SOURCES forms_test.cpp LIBS qz_forms Qt6::Widgets Qt6::Test)
