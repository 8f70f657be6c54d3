# The job table and the command line's loop over it.
orvella_add_test(jobs job_table LIBS orvella_cli_lib)
orvella_add_test(jobs job_frame LIBS orvella_cli_lib)
