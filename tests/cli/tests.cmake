orvella_add_test(cli cli LIBS orvella_cli_lib)
orvella_add_test(cli timing_sink LIBS orvella_cli_lib)
# The stop-signal test runs the built orvella-cli.
if(TARGET cli_test)
  add_dependencies(cli_test orvella-cli)
endif()
