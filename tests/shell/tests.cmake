# The window's tests are registered by src/shell's test list (they need Qt's test library).
if(TARGET orvella_shell_lib)
  orvella_add_test(shell main_window LIBS orvella_shell_lib Qt6::Test)
endif()
