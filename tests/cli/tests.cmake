orvella_add_test(cli cli LIBS orvella_cli_lib)
orvella_add_test(cli timing_sink LIBS orvella_cli_lib)
