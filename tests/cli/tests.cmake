orvella_add_test(cli cli LIBS orvella_cli_lib)
