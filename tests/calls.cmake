# Formatting, sibling calls, report copies and the calculator service.
if(TARGET qz_common AND TARGET qz_test_support)
  find_package(Qt6 REQUIRED COMPONENTS Network Test)

  # Test siblings, loaded by path from their own folder as the host's module folder.
  set(test_sibling_dir ${CMAKE_BINARY_DIR}/bin/test_sibling)
  foreach(sibling QZTESTSIB QZBADVER QZNOENTRY)
    add_library(${sibling} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/test_sibling/sibling.cpp)
    set_target_properties(${sibling} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${test_sibling_dir})
    # No unique symbols: those would keep the library loaded after dlclose.
    target_compile_options(${sibling} PRIVATE -fno-gnu-unique)
  endforeach()
  target_compile_definitions(QZTESTSIB PRIVATE SIBLING_VERSION=61145)
  target_compile_definitions(QZBADVER PRIVATE SIBLING_VERSION=61146)
  target_compile_definitions(QZNOENTRY PRIVATE SIBLING_VERSION=61145 SIBLING_WRONG_ENTRY)

  # The calculator's window is tested here as well as through the running program.
  qz_test(calls_test SOURCES calls_test.cpp ${PROJECT_SOURCE_DIR}/utl/calc_window.cpp LIBS qz_common qz_test_support Qt6::Network Qt6::Test ${CMAKE_DL_LIBS})
  target_include_directories(calls_test PRIVATE ${PROJECT_SOURCE_DIR}/utl)
  target_compile_definitions(calls_test PRIVATE TEST_SIBLING_DIR="${test_sibling_dir}/")
  add_dependencies(calls_test QZTESTSIB QZBADVER QZNOENTRY)
  if(TARGET QZCalc)
    add_dependencies(calls_test QZCalc qz_report_templates)
  endif()
endif()
