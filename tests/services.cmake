# Shared services of the host context block.
if(TARGET qz_common AND TARGET qz_test_support)
  qz_test(services_test SOURCES services_test.cpp LIBS qz_common qz_test_support qz_text Qt6::Core)
endif()
