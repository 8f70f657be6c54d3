orvella_add_test(xlsx xlsx_reader LIBS PkgConfig::MINIZIP)
orvella_add_test(xlsx xlsx_writer)
orvella_add_test(xlsx corpus SOURCES ../src/cli/inspect_command.cpp LIBS simdjson::simdjson LABELS corpus)
orvella_add_test(xlsx staged_writes)
