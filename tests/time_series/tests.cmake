# The time series of summary workbooks, and the job end to end through the command line.
orvella_add_test(time_series create_time_series_svod)
orvella_add_test(time_series series_end_to_end LIBS orvella_cli_lib)
# The time series of vacancy lists, and the job end to end on lists the summary job wrote.
orvella_add_test(time_series create_time_series_list)
orvella_add_test(time_series list_series_end_to_end LIBS orvella_cli_lib)
# What the two time series share: the folder walk, names and dates from file names, the renames.
orvella_add_test(time_series dated_workbooks)
# The charts workbook of the time series of summary workbooks.
orvella_add_test(time_series series_charts)
