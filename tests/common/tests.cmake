orvella_add_test(common core_types)
orvella_add_test(common messages)
orvella_add_test(common utf8_text)
orvella_add_test(common regex)
