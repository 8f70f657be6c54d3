# The window's tests need Qt's test library and the window's resources beside the test program.
if(TARGET orvella_shell_lib)
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  orvella_add_test(shell main_window LIBS orvella_shell_lib Qt6::Test)
  if(TARGET main_window_test)
    target_compile_definitions(main_window_test PRIVATE QT_NO_CAST_FROM_ASCII)
    get_property(orvella_resource_files GLOBAL PROPERTY ORVELLA_RESOURCE_FILES)
    add_custom_command(TARGET main_window_test POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${orvella_resource_files} $<TARGET_FILE_DIR:main_window_test>
      VERBATIM)
  endif()
endif()
