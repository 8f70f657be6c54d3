# The monitoring forms.
orvella_add_test(monitoring form_two_fifteen_row_nose)
orvella_add_test(monitoring form_three_expected_release)
