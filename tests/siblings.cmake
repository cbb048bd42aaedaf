# The sibling modules, loaded from the build's bin folder as the host loads them.
if(TARGET NORVA AND TARGET qz_test_support)
  add_executable(siblings_test siblings_test.cpp)
  target_link_libraries(siblings_test PRIVATE qz_common qz_data qz_records qz_text qz_test_support Qt6::Widgets
                                              Qt6::Test GTest::gtest ${CMAKE_DL_LIBS})
  target_compile_definitions(siblings_test PRIVATE QZ_SIBLINGS_DIR="$<TARGET_FILE_DIR:NORVA>/")
  add_dependencies(siblings_test NORVA TILMA PAVEX)
  add_test(NAME siblings_test COMMAND siblings_test)
  set_tests_properties(siblings_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endif()
