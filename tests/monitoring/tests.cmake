orvella_add_test(monitoring orvella_check_functions)
orvella_add_test(monitoring form_one_five_row)
# The 2025 monitorings: their checks on hand-made workbooks, and whole runs read back.
orvella_add_test(monitoring monitoring_may_2025)
orvella_add_test(monitoring monitoring_september_2025)
orvella_add_test(monitoring may_2025_end_to_end)
orvella_add_test(monitoring september_2025_end_to_end)
