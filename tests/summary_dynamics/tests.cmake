# The comparison of two summary workbooks, and the job end to end through the command line.
orvella_add_test(summary_dynamics contrast_svod_portal)
orvella_add_test(summary_dynamics dynamics_end_to_end LIBS orvella_cli_lib)
# The charts workbook of the largest changes.
orvella_add_test(summary_dynamics dynamics_charts)
